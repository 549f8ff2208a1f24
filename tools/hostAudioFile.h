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

// Reads any format libsndfile knows (WAV, FLAC, AIFF, ...) from a regular
// file. A file with fewer frames than its header declares is refused.
bool readAudioFile(const std::string& path, hostAudio* audio, std::string* error);

// Writes a 32-bit float WAV. The file appears only when complete: it is
// written under a temporary name of its own and renamed at the end.
bool writeAudioFile(const std::string& path, const hostAudio& audio, std::string* error);
// The same into a temporary the caller commits (with other files).
bool writeAudioFile(hostOutputFile& file, const hostAudio& audio, std::string* error);

// True when a 32-bit float WAV of this many frames and channels stays
// within the format's four gigabytes.
bool fitsFloatWav(double frames, int channels);
