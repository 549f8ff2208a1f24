// Oversamplers: one per processing channel, turning each host sample into
// factor samples on the way in and back into one on the way out.
// Up-sampling is a zero-order hold; down-sampling runs an elliptic low-pass
// at the oversampled rate and keeps the first output of each group.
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

// Zero-order hold up and an elliptic decimator down, for factor 2 or 4 (the
// designs are in the .cpp; no other factor is instantiated).
template <int factor>
class brDecimatingOversampler : public brOversamplerIIR {
 public:
  void upsample(double x, double* out) override;
  double downsample(double* in) override;
  int getFactor() override;
  void upsampleBlock(const double* in, double* out, int frames) override;
  void downsampleBlock(const double* in, double* out, int frames) override;
};

// 2x: order-14 elliptic decimator, 0.1 dB ripple up to 0.227 of the
// oversampled rate, at least 120 dB down from 0.25 of it (the host Nyquist).
class brOversampler2IIR : public brDecimatingOversampler<2> {};

// 4x: order-16 elliptic decimator, passband within about 0.2 dB up to 0.113
// of the oversampled rate, at least 120 dB down from about 0.122 of it.
class brOversampler4IIR : public brDecimatingOversampler<4> {};
