#include "tools/hostAudioFile.h"

#include <sndfile.h>
#include <unistd.h>

#include <cstdio>

bool readAudioFile(const std::string& path, hostAudio* audio, std::string* error) {
  if (access(path.c_str(), R_OK) != 0) {
    *error = "cannot open " + path + ": no such readable file";
    return false;
  }
  SF_INFO info = {};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    *error = path + " is not an audio file libsndfile can read (" + sf_strerror(nullptr) + ")";
    return false;
  }
  if (info.channels < 1 || info.frames < 0 || info.samplerate < 1) {
    sf_close(file);
    *error = path + " has no usable audio";
    return false;
  }
  audio->sampleRate = info.samplerate;
  audio->channels = info.channels;
  audio->samples.assign(static_cast<size_t>(info.frames) * info.channels, 0.0f);
  sf_count_t got = sf_readf_float(file, audio->samples.data(), info.frames);
  sf_close(file);
  audio->samples.resize(static_cast<size_t>(got) * info.channels);
  return true;
}

bool writeAudioFile(const std::string& path, const hostAudio& audio, std::string* error) {
  std::string temporary = path + ".part";
  SF_INFO info = {};
  info.samplerate = audio.sampleRate;
  info.channels = audio.channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(temporary.c_str(), SFM_WRITE, &info);
  if (!file) {
    *error = "cannot write " + path + " (" + sf_strerror(nullptr) + ")";
    return false;
  }
  sf_count_t frames = audio.frames();
  sf_count_t written = sf_writef_float(file, audio.samples.data(), frames);
  int closed = sf_close(file);
  if (written != frames || closed != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    *error = "writing " + path + " failed";
    return false;
  }
  return true;
}
