// The second-order recursion, written once: the band filters' block and
// per-sample paths and the fused section kernels all run this step, so the
// fused stage gives the same bits as each band filtering on its own.
#pragma once

// One transposed direct-form-II section on every lane of T (a double or a
// vector of doubles): x in, y out (y may be x), coefficients q = {b0, b1, b2,
// a1, a2}, states z1 and z2. flush is the denormal offset, a double or a T
// holding it in every lane. Adding and subtracting it turns values far below
// audibility into exact zero and keeps subnormals out of the recursion.
// Vectors go by reference: a four-lane vector passed by value outside AVX
// code would change the calling convention.
template <class T, class Flush>
inline __attribute__((always_inline)) void biquadStep(T& y, const T& x, const T* q, T& z1, T& z2, const Flush& flush) {
  const T in = x;
  const T out = ((in * q[0] + z1) + flush) - flush;
  z1 = in * q[1] - out * q[3] + z2;
  z2 = in * q[2] - out * q[4];
  y = out;
}
