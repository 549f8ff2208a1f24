// Oversamplers: one per processing channel, turning each host sample into
// factor samples on the way in and back into one on the way out.
// Up-sampling interpolates with half-band all-pass filters (flat pass band,
// images of the host band rejected by more than 100 dB); down-sampling runs
// an elliptic low-pass at twice the host rate and keeps the first output of
// each group (at 4x after a half-band step from four to two times the rate).
#pragma once

// Factor 1: samples pass through unchanged.
class brOversampler {
 public:
  virtual ~brOversampler();
  // Writes getFactor() samples to out.
  virtual void upsample(double x, double* out);
  // Reads getFactor() samples from in and returns one.
  virtual double downsample(double* in);
  virtual void reset();
  virtual int getFactor();
  // Delay of the way up and back down, in host samples: where an impulse
  // comes out loudest.
  virtual int getLatency() const;

  // Block forms of the two above, bit-identical to calling them per sample.
  // upsampleBlock writes factor * frames samples; out may equal in.
  virtual void upsampleBlock(const double* in, double* out, int frames);
  // Reads factor * frames samples and writes frames, each flushed by adding
  // and subtracting 1e-18 like the processing path does; out may equal in.
  virtual void downsampleBlock(const double* in, double* out, int frames);
};

// Carries the decimation filter's memory; on its own it still behaves like
// factor 1.
class brOversamplerIIR : public brOversampler {
 public:
  void reset() override;

 protected:
  static constexpr int stateSize = 32;
  double state[stateSize] = {};
};

// Memory of one half-band filter: its two all-pass chains, each holding its
// last input and the last output of every section.
template <int sections>
struct brHalfBandMemory {
  static constexpr int perChain = sections / 2;
  double even[perChain + 1] = {};
  double odd[perChain + 1] = {};
  // Decimating: the odd sample of the previous pair.
  double lastOdd = 0.0;
  // Samples since the memory was last flushed of values near zero.
  int sinceFlush = 0;
};

// Interpolation up and an elliptic decimator down, for factor 2 or 4 (the
// designs are in the .cpp; no other factor is instantiated).
template <int factor>
class brDecimatingOversampler : public brOversamplerIIR {
 public:
  void upsample(double x, double* out) override;
  double downsample(double* in) override;
  void reset() override;
  int getFactor() override;
  int getLatency() const override;
  void upsampleBlock(const double* in, double* out, int frames) override;
  void downsampleBlock(const double* in, double* out, int frames) override;

 private:
  void interpolate(double x, double* out);
  double decimate(const double* in);
  void clear();
  // Host rate to twice the rate.
  brHalfBandMemory<8> upWide;
  // Twice to four times the rate and back (4x only).
  brHalfBandMemory<4> upNarrow;
  brHalfBandMemory<4> downNarrow;
  // Host samples in a row whose groups came in all zero.
  int silentGroups = 0;
};

// 2x: order-14 elliptic decimator, 0.1 dB ripple up to 0.227 of the
// oversampled rate, at least 120 dB down from 0.25 of it (the host Nyquist).
class brOversampler2IIR : public brDecimatingOversampler<2> {};

// 4x: a half-band step down to twice the rate, then the 2x decimator.
class brOversampler4IIR : public brDecimatingOversampler<4> {};
