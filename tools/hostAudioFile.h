// Audio files for the command-line host, through libsndfile.
#pragma once

#include <string>
#include <vector>

struct hostAudio {
  int sampleRate = 0;
  int channels = 0;
  std::vector<float> samples;  // interleaved
  long frames() const { return channels ? static_cast<long>(samples.size()) / channels : 0; }
};

// Reads any format libsndfile knows (WAV, FLAC, AIFF, ...).
bool readAudioFile(const std::string& path, hostAudio* audio, std::string* error);

// Writes a 32-bit float WAV. The file appears only when complete: it is
// written under a temporary name and renamed at the end.
bool writeAudioFile(const std::string& path, const hostAudio& audio, std::string* error);
