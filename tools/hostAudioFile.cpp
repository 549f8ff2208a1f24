/*
 * Moves audio between files and interleaved float samples in memory through libsndfile, and
 * refuses input that was cut short. readAudioFile compares the length the header declares, found
 * by declaredData through the same descriptor, with the length libsndfile reports, and then reads
 * the frames in one call. Writing goes into a hostOutputFile's temporary; the overload that takes
 * a path adds create() before it and commit() after it. Raw .f32 files have no header, so their
 * layout is assumed.
 */
#include "tools/hostAudioFile.h"

#include <sndfile.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <limits>

#include "tools/hostFiles.h"

namespace {

uint32_t little(const unsigned char* at) {
  // Built by shifts, so the result does not depend on the machine's byte order. Each byte is
  // widened to unsigned first, because a shift by 24 could otherwise reach the sign bit of an int.
  return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}
uint32_t big(const unsigned char* at) {
  return (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | uint32_t(at[3]);
}

// Where the sample data starts and how many bytes of it the header declares,
// for RIFF/RIFX WAV and AIFF/AIFC. libsndfile quietly shortens a data
// chunk that runs past the end of the file, so a cut-off file reads as a
// complete shorter one; this is what tells them apart. False for other
// formats, a data size that means "unknown", or a header without one.
bool declaredData(int fd, uint64_t fileSize, uint64_t* start, uint64_t* bytes) {
  unsigned char head[12];
  // pread leaves the file position alone, so libsndfile still starts at the first byte afterwards.
  if (pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return false;
  const std::string form(reinterpret_cast<char*>(head), 4), kind(reinterpret_cast<char*>(head + 8), 4);
  const bool riff = (form == "RIFF" || form == "RIFX") && kind == "WAVE";
  const bool aiff = form == "FORM" && (kind == "AIFF" || kind == "AIFC");
  if (!riff && !aiff) return false;
  const bool littleEndian = form == "RIFF";
  for (uint64_t at = 12; at + 8 <= fileSize;) {
    unsigned char chunk[16];
    const ssize_t got = pread(fd, chunk, sizeof chunk, static_cast<off_t>(at));
    // Eight bytes are enough for a chunk's id and size, so a short chunk at the end of the file
    // still passes; only SSND needs all 16.
    if (got < 8) return false;
    const std::string id(reinterpret_cast<char*>(chunk), 4);
    const uint32_t size = littleEndian ? little(chunk + 4) : big(chunk + 4);
    if (riff && id == "data") {
      if (size == 0 || size == 0xffffffffu) return false;
      *start = at + 8;
      *bytes = size;
      return true;
    }
    if (aiff && id == "SSND") {
      // The SSND size includes its 8 bytes of offset and block size: 4008 with offset 0 means 4000
      // bytes of samples.
      if (got < 16 || size < 8) return false;
      const uint32_t offset = big(chunk + 8);
      *start = at + 16 + offset;
      *bytes = size - 8 >= offset ? size - 8 - offset : 0;
      return true;
    }
    // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14. The sum is
    // 64-bit, so a huge size cannot wrap and lead the walk backwards.
    at += 8 + uint64_t(size) + (size & 1);
  }
  return false;
}

// Bytes per sample of the uncompressed encodings; 0 for the others.
int sampleBytes(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      return 1;
    case SF_FORMAT_PCM_16:
      return 2;
    case SF_FORMAT_PCM_24:
      return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
      return 4;
    case SF_FORMAT_DOUBLE:
      return 8;
    default:
      // In the other encodings bytes do not give a frame count; 0 makes readAudioFile skip the
      // comparison with the header.
      return 0;
  }
}

}  // namespace

bool isRawFloatFile(const std::string& path) {
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".f32") == 0;
}

bool readAudioFile(const std::string& path, hostAudio* audio, std::string* error) {
  int fd = -1;
  uint64_t fileSize = 0;
  if (!openRegularFile(path, std::numeric_limits<uint64_t>::max(), &fd, &fileSize, error)) return false;
  uint64_t dataStart = 0, dataBytes = 0;
  SF_INFO info = {};
  const bool raw = isRawFloatFile(path);
  // Raw floats carry no header to say where they end: a partial frame is
  // a damaged file, not one to cut short.
  if (raw && fileSize % (2 * sizeof(float)) != 0) {
    close(fd);
    *error = path + " is not whole stereo frames of 32-bit floats (" + std::to_string(fileSize) + " bytes)";
    return false;
  }
  const bool declared = !raw && declaredData(fd, fileSize, &dataStart, &dataBytes);
  if (raw) {
    info.samplerate = kRawFloatRate;
    info.channels = 2;
    info.format = SF_FORMAT_RAW | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE;
  }
  // SF_TRUE hands the descriptor to libsndfile, so sf_close closes it and close(fd) is not called
  // from here on.
  SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
  if (!file) {
    *error = path + " is not an audio file libsndfile can read (" + sf_strerror(nullptr) + ")";
    return false;
  }
  if (info.channels < 1 || info.frames < 0 || info.samplerate < 1) {
    sf_close(file);
    *error = path + " has no usable audio";
    return false;
  }
  const int width = sampleBytes(info.format) * info.channels;
  // 4000 declared bytes of 16-bit stereo are 4 bytes a frame, so 1000 frames; if libsndfile
  // reports 800, the file is refused. Without a usable declaration both numbers are equal and the
  // test passes.
  const sf_count_t declaredFrames = declared && width > 0 ? static_cast<sf_count_t>(dataBytes / width) : info.frames;
  if (declaredFrames > info.frames) {
    sf_close(file);
    *error = path + " is truncated: its header declares " + std::to_string(declaredFrames) +
             " frames, the file holds " + std::to_string(info.frames);
    return false;
  }
  audio->sampleRate = info.samplerate;
  audio->channels = info.channels;
  audio->samples.assign(static_cast<size_t>(info.frames) * info.channels, 0.0f);
  const sf_count_t got = sf_readf_float(file, audio->samples.data(), info.frames);
  sf_close(file);
  // Catches what the header comparison cannot, such as compressed data that stops decoding early.
  // The samples are cleared so that no partly filled buffer is left.
  if (got != info.frames) {
    audio->samples.clear();
    *error = path + " is truncated or damaged: its header declares " + std::to_string(info.frames) + " frames, " +
             std::to_string(got) + " could be read";
    return false;
  }
  return true;
}

bool writeAudioFile(hostOutputFile& out, const hostAudio& audio, std::string* error) {
  SF_INFO info = {};
  info.samplerate = audio.sampleRate;
  info.channels = audio.channels;
  // The destination decides the format, since the temporary's name ends in random letters.
  info.format = isRawFloatFile(out.destination()) ? SF_FORMAT_RAW | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE
                                                  : SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  // SF_FALSE leaves the descriptor open, because hostOutputFile owns it and closes it in commit()
  // or discard().
  SNDFILE* file = sf_open_fd(out.descriptor(), SFM_WRITE, &info, SF_FALSE);
  if (!file) {
    *error = "cannot write " + out.destination() + " (" + sf_strerror(nullptr) + ")";
    out.discard();
    return false;
  }
  const sf_count_t frames = audio.frames();
  const sf_count_t written = sf_writef_float(file, audio.samples.data(), frames);
  // Closing can still write, the final header included, so its result counts as much as the frame
  // count.
  const int closed = sf_close(file);
  if (written != frames || closed != 0) {
    *error = "writing " + out.destination() + " failed";
    out.discard();
    return false;
  }
  return true;
}

bool writeAudioFile(const std::string& path, const hostAudio& audio, std::string* error) {
  hostOutputFile out;
  return out.create(path, error) && writeAudioFile(out, audio, error) && out.commit(error);
}

// For stereo the limit is 536870399 frames, about 3.1 hours at 48000 Hz. frames is a double, so
// the product cannot overflow an integer.
bool fitsFloatWav(double frames, int channels) {
  // The RIFF sizes are 32-bit; a little room for the header chunks.
  return frames * channels * 4.0 <= 4294967295.0 - 4096.0;
}
