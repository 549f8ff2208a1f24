#include "dsp/brPeakLimiter.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// The release's time constant, at least this long (a power of two of samples).
constexpr double releaseSeconds = 0.05;
// Samples an idle limiter delays at a time (by copying).
constexpr int quietStretch = 64;
static_assert(quietStretch >= brPeakLimiter::latency);
// The least the release rises by in a sample.
constexpr int64_t slowestRise = int64_t{1} << 16;
// Both sums at their largest: every entry at unity.
constexpr int64_t fullFirstSum = (int64_t{1} << 40) * brPeakLimiter::smoothingLength;
constexpr int64_t fullSecondSum = fullFirstSum * brPeakLimiter::smoothingLength;
// From the second sum to the gain: exact, the lengths being powers of two.
constexpr double gainPerUnit =
    1.0 / (static_cast<double>(int64_t{1} << 40) * brPeakLimiter::smoothingLength * brPeakLimiter::smoothingLength);
static_assert((brPeakLimiter::smoothingLength & (brPeakLimiter::smoothingLength - 1)) == 0);
static_assert(fullSecondSum < (int64_t{1} << 53), "the gain must be exact in a double");

}  // namespace

void brPeakLimiter::Channel::reset() { *this = Channel(); }

brPeakLimiter::brPeakLimiter(double rate) {
  setSampleRate(rate);
  reset();
}

void brPeakLimiter::setSampleRate(double rate) {
  if (!std::isfinite(rate) || rate <= 0.0) return;
  int shift = 0;
  while (shift < 30 && static_cast<double>(int64_t{1} << shift) < rate * releaseSeconds) ++shift;
  releaseShift = shift;
}

void brPeakLimiter::reset() {
  for (auto& ch : channels_) ch.reset();
}

void brPeakLimiter::resetChannel(int channel) {
  if (channel >= 0 && channel < maxChannels) channels_[channel].reset();
}

double brPeakLimiter::follow(Channel& ch, double a) const {
  if (ch.idle) {
    // Everything held is unity; the blocks of the hold keep their places.
    ch.blockOffset = static_cast<int>(ch.position % holdLength);
    std::fill(std::begin(ch.blockTargets), std::end(ch.blockTargets), unity);
    std::fill(std::begin(ch.suffixMinimum), std::end(ch.suffixMinimum), unity);
    ch.prefixMinimum = unity;
    ch.released = unity;
    std::fill(std::begin(ch.first), std::end(ch.first), unity);
    std::fill(std::begin(ch.second), std::end(ch.second), fullFirstSum);
    ch.firstSum = fullFirstSum;
    ch.secondSum = fullSecondSum;
    ch.idle = false;
  }
  // The target, one step below 1/|x| (none for samples within full scale).
  int64_t target = unity;
  if (a > 1.0) target = std::max<int64_t>(static_cast<int64_t>((1.0 / a) * static_cast<double>(unity)) - 1, 0);

  // The minimum over the last holdLength targets, without a branch on the
  // signal: the block's own so far and the rest of the block before.
  const int o = ch.blockOffset;
  ch.blockTargets[o] = target;
  ch.prefixMinimum = std::min(ch.prefixMinimum, target);
  const int64_t held = std::min(ch.suffixMinimum[o + 1], ch.prefixMinimum);
  if (o == holdLength - 1) {
    // The block is complete: its suffix minima serve the next one's windows.
    int64_t m = unity;
    for (int k = holdLength - 1; k >= 0; --k) {
      m = std::min(m, ch.blockTargets[k]);
      ch.suffixMinimum[k] = m;
    }
    ch.prefixMinimum = unity;
    ch.blockOffset = 0;
  } else {
    ch.blockOffset = o + 1;
  }

  // Down at once, up slowly; all the way up within a few time constants (the
  // last stretch at an inaudible 2^-24 a sample).
  const int64_t rising = std::min(unity, ch.released + ((unity - ch.released) >> releaseShift) + slowestRise);
  ch.released = std::min(held, rising);

  // Two moving averages over smoothingLength samples each.
  const int p = ch.averagePosition;
  ch.firstSum += ch.released - ch.first[p];
  ch.first[p] = ch.released;
  ch.secondSum += ch.firstSum - ch.second[p];
  ch.second[p] = ch.firstSum;
  ch.averagePosition = (p + 1) & (smoothingLength - 1);

  if (ch.secondSum == fullSecondSum && held == unity) ch.idle = true;
  return static_cast<double>(ch.secondSum) * gainPerUnit;
}

int brPeakLimiter::passQuiet(Channel& ch, double* x, int frames) {
  // Stretches of a fixed length: the test for a sample above full scale runs
  // over a whole stretch without a branch, and a quiet stretch is delayed by
  // copying.
  constexpr int stretch = quietStretch;
  int done = 0;
  while (frames - done >= stretch) {
    double* s = x + done;
    bool over = false;
    for (int i = 0; i < stretch; ++i) over |= std::fabs(s[i]) > 1.0;
    if (over) break;
    // What is in the delay (oldest first) goes out first, then the stretch
    // moved on by the delay; its last samples stay in the delay.
    double held[latency];
    for (int k = 0; k < latency; ++k) {
      const int at = ch.delayPosition + k;
      held[k] = ch.delay[at < latency ? at : at - latency];
    }
    std::copy(s + stretch - latency, s + stretch, ch.delay);
    std::copy_backward(s, s + stretch - latency, s + stretch);
    std::copy(held, held + latency, s);
    ch.delayPosition = 0;
    ch.position += stretch;
    done += stretch;
  }
  return done;
}

template <bool limiting>
void brPeakLimiter::run(Channel& ch, double* x, int frames) const {
  // Where the quiet stretches are looked for again, once the samples of the
  // stretch that stopped them have gone through one by one.
  int scanFrom = 0;
  for (int i = 0; i < frames; ++i) {
    if (ch.idle && i >= scanFrom) {
      i += passQuiet(ch, x + i, frames - i);
      if (i == frames) break;
      scanFrom = i + quietStretch;
    }
    const double v = x[i];
    const double a = std::fabs(v);
    const double out = ch.delay[ch.delayPosition];
    ch.delay[ch.delayPosition] = v;
    ch.delayPosition = ch.delayPosition + 1 == latency ? 0 : ch.delayPosition + 1;
    if (ch.idle && !(a > 1.0)) {
      // Nothing to limit in sight: the delayed sample as it is.
      ++ch.position;
      x[i] = out;
      continue;
    }
    const double gain = follow(ch, a);
    ++ch.position;
    if constexpr (limiting)
      x[i] = std::clamp(out * gain, -1.0, 1.0);
    else
      x[i] = out;
  }
}

void brPeakLimiter::process(double** x, int channels, int frames, bool limiting) {
  if (!x || frames <= 0) return;
  channels = std::clamp(channels, 0, maxChannels);
  for (int c = 0; c < channels; ++c) {
    if (!x[c]) continue;
    if (limiting)
      run<true>(channels_[c], x[c], frames);
    else
      run<false>(channels_[c], x[c], frames);
  }
}
