/*
 * Delays up to two channels in place by reading a ring of past samples behind one shared write
 * position. setDelay only stores a target; process adopts it between fades, cuts the block where a
 * fade ends and passes each piece to run, or to record when nothing is delayed. Both write the
 * ring, so a later fade finds continuous history.
 */
#include "dsp/brLatencyDelay.h"

#include <algorithm>
#include <cstring>

// One slot more than the longest delay: with longest 480 the ring has 481, so the oldest tap is
// never the slot being written.
brLatencyDelay::brLatencyDelay(int longest) : size(std::max(longest, 0) + 1) {
  for (auto& h : history) h.grow(size);
}

void brLatencyDelay::setDelay(int samples) { target = std::clamp(samples, 0, size - 1); }

void brLatencyDelay::record(double* const* x, int channels, int frames) {
  channels = std::min(channels, maxChannels);
  int position = writePosition;
  for (int done = 0; done < frames;) {
    const int n = std::min(frames - done, size - position);
    for (int c = 0; c < channels; ++c)
      std::memcpy(history[c].data() + position, x[c] + done, static_cast<size_t>(n) * sizeof(double));
    done += n;
    position += n;
    if (position == size) position = 0;
  }
  writePosition = position;
}

void brLatencyDelay::process(double** x, int channels, int frames) {
  channels = std::min(channels, maxChannels);
  for (int done = 0; done < frames;) {
    // A target changed during a fade waits until that fade lands, so no more than two taps are
    // mixed. Starting at 1 leaves 0 to mean no fade.
    if (fadePosition == 0 && target != current) {
      next = target;
      fadePosition = 1;
    }
    if (fadePosition == 0 && current == 0) {
      // No delay: the block only goes into the history.
      double* part[maxChannels] = {};
      for (int c = 0; c < channels; ++c) part[c] = x[c] + done;
      record(part, channels, frames - done);
      break;
    }
    if (fadePosition == 0) {
      // Steady: one tap.
      double* part[maxChannels] = {};
      for (int c = 0; c < channels; ++c) part[c] = x[c] + done;
      run(part, channels, frames - done, current, current, 0);
      break;
    }
    // With fadeLength 4 the new tap's weights are 0.25, 0.5, 0.75 and 1; position 5 then ends the
    // fade.
    const int n = std::min(frames - done, fadeLength - fadePosition + 1);
    double* part[maxChannels] = {};
    for (int c = 0; c < channels; ++c) part[c] = x[c] + done;
    run(part, channels, n, current, next, fadePosition);
    done += n;
    fadePosition += n;
    if (fadePosition > fadeLength) {
      current = next;
      fadePosition = 0;
    }
  }
}

void brLatencyDelay::run(double** x, int channels, int frames, int from, int to, int fadeFrom) {
  // Reading a tap before writing the sample lets a delay of size - 1 use the
  // whole history; a delay of 0 reads the sample itself.
  const double step = 1.0 / fadeLength;
  for (int c = 0; c < channels; ++c) {
    double* h = history[c].data();
    double* s = x[c];
    int w = writePosition;
    int a = w - from, b = w - to;
    if (a < 0) a += size;
    if (b < 0) b += size;
    for (int i = 0; i < frames; ++i) {
      const double in = s[i];
      const double early = from == 0 ? in : h[a];
      double out = early;
      if (fadeFrom > 0) {
        const double late = to == 0 ? in : h[b];
        const double g = (fadeFrom + i) * step;
        out = early + g * (late - early);
      }
      h[w] = in;
      s[i] = out;
      if (++w == size) w = 0;
      if (++a == size) a = 0;
      if (++b == size) b = 0;
    }
  }
  // Moved once, after the channel loop, since each channel must start from the same slot. The
  // remainder keeps the sum below 2 * size, so one subtraction wraps it.
  writePosition += frames % size;
  if (writePosition >= size) writePosition -= size;
}

void brLatencyDelay::clear() {
  for (auto& h : history) h.fill(0.0);
  writePosition = 0;
  current = next = target;
  fadePosition = 0;
}

void brLatencyDelay::clearChannel(int channel) {
  if (channel >= 0 && channel < maxChannels) history[channel].fill(0.0);
}
