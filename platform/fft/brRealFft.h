// Forward real DFT of a fixed size, in place, in the packed layout the
// analysers read:
//   data[0]      = sum x[n]                    (0 Hz)
//   data[1]      = sum x[n] * (-1)^n           (the Nyquist bin)
//   data[2k]     = sum x[n] * cos(2 pi k n / N)   for k = 1 .. N/2 - 1
//   data[2k + 1] = -sum x[n] * sin(2 pi k n / N)
// Unnormalised. All set-up (tables, plans, buffers) happens in the
// constructor, so forward() neither allocates nor plans and may run on the
// audio thread. Construction and destruction may run on any thread; they
// serialise among themselves process-wide.
#pragma once

struct brRealFftPlan;

class brRealFft {
public:
  // size must be even and at least 2; any other size gives a transform whose
  // forward() writes zeros.
  explicit brRealFft(int size);
  ~brRealFft();

  brRealFft(const brRealFft&) = delete;
  brRealFft& operator=(const brRealFft&) = delete;

  int getSize() const { return size; }
  // False when the size was unusable or the library could not plan it.
  bool isValid() const { return plan != nullptr; }

  // Transforms size values at data in place.
  void forward(double* data);

private:
  int size;
  brRealFftPlan* plan;
};
