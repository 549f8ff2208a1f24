// The band-pass a band is listened through: a fourth-order Butterworth
// high-pass at the lower edge of a region and a fourth-order Butterworth
// low-pass at its upper edge (two second-order sections each), per channel.
//
// The edges glide on a logarithmic scale: every kUpdateSamples samples they
// move a fixed fraction of the way to the region asked for and the sections
// are designed again, so dragging a band while it is heard does not zip. The
// updates count samples since the last reset, not blocks: the output is the
// same at any block size.
#pragma once

class brListenFilter {
 public:
  static constexpr int kSections = 4;
  static constexpr int kUpdateSamples = 32;

  void setSampleRate(double rate);
  // The region to pass, in hertz; lower <= 0 passes everything below the
  // upper edge, upper <= 0 everything above the lower one. Edges are held
  // between 10 Hz and 0.45 of the rate.
  void setRegion(double lower, double upper);
  // The edges land on the region at once and the memories clear.
  void reset();
  // Filters `frames` samples of each channel in place (a null channel is
  // left out; its memories stay as they were).
  void process(double* ch0, double* ch1, int frames);

  double lowerEdge() const { return lower; }
  double upperEdge() const { return upper; }

 private:
  void design();
  double clampEdge(double f) const;

  double sampleRate = 44100.0;
  double targetLower = 10.0, targetUpper = 20000.0;
  double lower = 10.0, upper = 20000.0;
  double coefficients[kSections][5] = {};
  double state[2][kSections][2] = {};
  int untilUpdate = kUpdateSamples;
};
