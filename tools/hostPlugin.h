// Loads a VST 2.4 module the way a host does (dlopen, entry point, the host
// callback) and records what the plug-in tells its host. Used by the
// command-line host, the tests and the benchmarks.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "formats/vst2/vstInterface.h"

class hostPlugin {
 public:
  struct Event {
    VstInt32 opcode;  // audioMasterAutomate, BeginEdit, EndEdit or IOChanged
    VstInt32 index;
    float value;
  };

  hostPlugin();
  ~hostPlugin();
  hostPlugin(const hostPlugin&) = delete;
  hostPlugin& operator=(const hostPlugin&) = delete;

  // What the callback answers; set before load().
  VstIntPtr versionAnswer = 2400;
  std::string productString = "tonalith-host";
  float hostSampleRate = 44100.0f;
  VstInt32 hostBlockSize = 512;

  // Opens the module and creates one instance; a path without a slash
  // names a file in the current folder. On failure returns false and
  // describes the reason in error().
  bool load(const std::string& path);
  // Creates one more instance from the same module (the caller closes it
  // with closeEffect).
  AEffect* createInstance();
  void closeEffect(AEffect* other);
  void unload();

  AEffect* effect() const { return instance; }
  const std::string& error() const { return lastError; }

  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                     float opt = 0.0f) const;
  std::string text(VstInt32 opcode, VstInt32 index = 0) const;

  // Host order of a normal start: rate, block size, resume.
  void start(float rate, VstInt32 blockSize);
  // Suspend and resume: settings made since start, before any audio, are
  // where the effect starts, with nothing gliding to them from where it was.
  void restart();

  std::vector<Event> events() const;
  void clearEvents();
  int latencyReports() const;

 private:
  static VstIntPtr callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
  VstIntPtr answer(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

  void* module = nullptr;
  AEffect* (*entry)(audioMasterCallback) = nullptr;
  AEffect* instance = nullptr;
  std::string lastError;
  mutable std::mutex eventLock;
  std::vector<Event> recorded;
  int ioChanges = 0;
};
