// The filters' recursions written out plainly, for comparing the optimised
// paths against them bit for bit: transposed direct form II, with the 1e-18
// that every section adds and takes away again so that its output never
// decays into the subnormals.
#pragma once

// One biquad step; z holds the section's two memories.
inline double referenceBiquadStep(double x, double b0, double b1, double b2, double a1, double a2, double* z) {
  const double y = ((x * b0 + z[0]) + 1e-18) - 1e-18;
  z[0] = x * b1 - y * a1 + z[1];
  z[1] = x * b2 - y * a2;
  return y;
}

// One first-order step with its single memory.
inline double referenceFirstOrderStep(double x, double b0, double b1, double a1, double& z) {
  const double y = ((x * b0 + z) + 1e-18) - 1e-18;
  z = x * b1 - y * a1;
  return y;
}
