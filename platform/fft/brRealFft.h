// Forward real DFT, in the packed layout the analysers read:
//   data[0]      = sum x[n]                    (0 Hz)
//   data[1]      = sum x[n] * (-1)^n           (the Nyquist bin)
//   data[2k]     = sum x[n] * cos(2 pi k n / N)   for k = 1 .. N/2 - 1
//   data[2k + 1] = -sum x[n] * sin(2 pi k n / N)
// Unnormalised. One object serves one or several sizes N with one pair of
// arrays sized for the largest. All set-up happens in the constructor: the
// transforms neither allocate nor plan nor lock, and may run on the audio
// thread. With FFTW the plans behind them are read-only and shared by every
// object of the process that uses the same size (with KISS FFT each object
// has its own); construction and destruction may run on any thread.
#pragma once

#include <initializer_list>
#include <vector>

struct brSharedFftPlan;

class brRealFft {
 public:
  // Each size must be even and at least 2; a size that is not, or that the
  // library cannot plan, gives a transform that writes zeros. Throws
  // std::bad_alloc when the arrays cannot be allocated.
  explicit brRealFft(int size) : brRealFft({size}) {}
  explicit brRealFft(std::initializer_list<int> sizes);
  ~brRealFft();

  brRealFft(const brRealFft&) = delete;
  brRealFft& operator=(const brRealFft&) = delete;

  // The first size given.
  int getSize() const { return first; }
  // False when the first size was unusable or could not be planned.
  bool isValid() const { return isValid(getSize()); }
  bool isValid(int size) const;

  // Transforms getSize() values at data in place; data needs no alignment.
  void forward(double* data);

  // In-place use without copies: write a frame of size values to input(),
  // call forwardInput(size), read the packed result from output(). Both
  // arrays hold the largest size (output() two values more) and are aligned
  // as the plans want. A size that was not given writes size zeros to
  // output() when it fits, and nothing otherwise.
  double* input() { return in; }
  double* output() { return out; }
  const double* output() const { return out; }
  void forwardInput(int size);

 private:
  const brSharedFftPlan* planFor(int size) const;
  void transform(const brSharedFftPlan* plan, int size, const double* data);

  int first = 0;
  int capacity = 0;                     // values in input(); output() holds two more
  std::vector<brSharedFftPlan*> plans;  // one per usable size
  double* in = nullptr;
  double* out = nullptr;
};
