// Audio files for the command-line host, through libsndfile.
#pragma once

#include <string>
#include <vector>

class hostOutputFile;

struct hostAudio {
  int sampleRate = 0;
  int channels = 0;
  std::vector<float> samples;  // interleaved
  long frames() const { return channels ? static_cast<long>(samples.size()) / channels : 0; }
};

// Files named *.f32 are raw interleaved stereo 32-bit float, little-endian,
// without a header (what the Windows test host reads and writes); their rate
// is taken to be kRawFloatRate.
constexpr int kRawFloatRate = 48000;
bool isRawFloatFile(const std::string& path);

// Reads any format libsndfile knows (WAV, FLAC, AIFF, ...) from a regular
// file. A file with fewer frames than its header declares is refused.
bool readAudioFile(const std::string& path, hostAudio* audio, std::string* error);

// Writes a 32-bit float WAV (raw floats for *.f32). The file appears only when complete: it is
// written under a temporary name of its own and renamed at the end.
bool writeAudioFile(const std::string& path, const hostAudio& audio, std::string* error);
// The same into a temporary the caller commits (with other files).
bool writeAudioFile(hostOutputFile& file, const hostAudio& audio, std::string* error);

// True when a 32-bit float WAV of this many frames and channels stays
// within the format's four gigabytes.
bool fitsFloatWav(double frames, int channels);
