// The engine: one per plug-in instance, in no plug-in format's terms. Owns
// the parameters, the programs, the filter bank, the signal path objects and
// the locks; tells whoever runs it what changed through brEngineHost, and
// whatever user interface watches it through brEffectListener. The formats
// are adapters over it (the VST 2.4 effect, the LV2 plug-in). Its member
// functions are spread over engine/brEQ*.cpp: parameters, programs, state,
// the filter bank and the audio path.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dsp/brAnalyzer.h"
#include "dsp/brAudioBuffer.h"
#include "dsp/brLatencyDelay.h"
#include "dsp/brListenFilter.h"
#include "dsp/brPeakLimiter.h"
#include "dsp/brSwitchFade.h"
#include "engine/brEffectInterface.h"
#include "engine/brEngineHost.h"
#include "engine/brParameterTable.h"
#include "os/brMutex.h"

class brPlugParam;
class brFilter;
class brOversampler;
class brClipper;
class brSpectrumAnalyzer;
class brFilterPool;
enum class brBandRoute : uint8_t;

// A program record: version, reserved bytes, the name field, then one
// big-endian float per parameter index.
constexpr int kProgramRecordHeaderSize = 48;
constexpr int kProgramRecordSize = kProgramRecordHeaderSize + 4 * kNumParams;  // 2672
static_assert(kProgramRecordSize == 2672, "stored records and banks keep their size");
constexpr int kBankChunkSize = kProgramRecordSize * kNumPrograms;  // 21376
constexpr int kProgramNameMax = 28;
static_assert(kProgramNameMax < kProgramNameCapacity);
constexpr int32_t kVendorVersion = 66560;  // 1.4.0
// The most parameters one band deletion changes: a band's and the count.
constexpr int kMaxDeleteBandChanges = kParamsPerBand + 1;
// Room the parameter texts are written into (names, labels, display texts).
constexpr int kParamTextCapacity = 32;

// The editor and the display see it only through a brEditorLink.
class brEQ {
 public:
  // `host` may be null (nothing is told) and must outlive the engine.
  explicit brEQ(brEngineHost* host);
  virtual ~brEQ();
  brEQ(const brEQ&) = delete;
  brEQ& operator=(const brEQ&) = delete;

  // From here on the host hears of changes (not during construction).
  void startTellingHost();

  // Running and audio (engine/brEQProcessing.cpp). Inputs and outputs are two
  // channels of `sampleFrames` samples; the accumulating process adds to the
  // outputs.
  virtual void suspend();
  virtual void resume();
  virtual void setSampleRate(float rate);
  // Working buffers are sized here, so that the audio thread never allocates.
  virtual void setBlockSize(int32_t size);
  virtual void processReplacing(float** inputs, float** outputs, int32_t sampleFrames);
  virtual void processDoubleReplacing(double** inputs, double** outputs, int32_t sampleFrames);
  virtual void process(float** inputs, float** outputs, int32_t sampleFrames);
  float getSampleRate() const { return sampleRate.load(std::memory_order_relaxed); }
  int32_t getBlockSize() const { return blockSize.load(std::memory_order_relaxed); }
  // The latency the path adds (samples); any thread.
  int getLatency() const { return latencySamples.load(std::memory_order_relaxed); }
  // Half a second of tail at the current rate.
  int32_t getTailSize() const;
  // The channel layout a host asks for (1 or 2 in and out); false for one
  // the engine does not take.
  bool setChannelLayout(int inputs, int outputs);

  // Parameters (engine/brEQParameters.cpp). setParameter takes the normalised
  // value (stored as given); setParameterPlain a plain value, stored exactly
  // when it lies in the parameter's range (else held to it); both apply it.
  void setParameter(int32_t index, float value);
  void setParameterPlain(int32_t index, float plain);
  float getParameter(int32_t index);
  // Texts of at most kParamTextCapacity bytes, terminated.
  void getParameterLabel(int32_t index, char* label);
  void getParameterDisplay(int32_t index, char* text);
  // The display text the parameter would show at `plain` (empty for an
  // index without a parameter).
  void getParameterDisplayOf(int32_t index, float plain, char* text);
  void getParameterName(int32_t index, char* text);
  bool isParameterAutomatable(int32_t index);

  // Programs and state (engine/brEQPrograms.cpp, engine/brEQChunks.cpp).
  void setProgram(int32_t program);
  void setProgramName(char* name);
  // At most kProgramNameMax + 1 bytes.
  void getProgramName(char* name);
  bool getProgramNameIndexed(int32_t category, int32_t index, char* text);
  int getProgramCount() { return kNumPrograms; }
  int32_t getChunk(void** data, bool isPreset);
  int32_t setChunk(void* data, int32_t byteSize, bool isPreset);
  // The one reader of stored state, for every format: a preset (one program
  // record) into the current program, or a bank (eight) into the store;
  // records of a newer version that are longer give what this version knows.
  // Anything else is refused. Resumes either way; true when it loaded.
  bool setState(const void* data, size_t byteSize, bool isPreset);

  int32_t getVendorVersion() { return kVendorVersion; }

  // A/B comparison (engine/brEQPrograms.cpp): the settings heard and the
  // other side, a program record kept for the instance's life and never
  // saved; until the first switch or copy the other side is the settings
  // heard. The display's range and the editor's flags (10..15) are the
  // editor's, not a side's: they stay as they are. 0 while A is heard, 1: B.
  int getCompareSide();
  // Hears the other side (the one heard becomes the other). The parameters
  // that changed go into `changed` (room for kNumParams); returns how many.
  int switchCompareSide(int32_t* changed);
  // Side `from` onto the other one: from the side heard nothing heard
  // changes (returns 0); else the heard side takes the other's settings.
  int copyCompareSide(int from, int32_t* changed);

  // Plain-value operations for the editor and the display.
  float getParameterPlain(int32_t index);
  float getParameterDefault(int32_t index);
  int getParameterNumChoices(int32_t index);
  // Copies at most kChoiceNameCapacity bytes (terminated) into text.
  bool getParameterChoiceName(int32_t index, int choice, char* text);
  virtual void initFactoryProgram(int program, bool resumeAfter);
  // A plain value through the parameter's mapping, unclamped; unchanged for
  // an index without a parameter.
  float plainToNormalized(int32_t index, float plain);
  // A plain value as a host is sent it: mapped and held inside 0..1 (for an
  // index without a parameter the value is taken as normalised already).
  float normalizedForHost(int32_t index, float plain);
  std::string formatValue(int digits, double value, const char* suffix, bool forceSign);
  // A value typed for the parameter ("3k", "-4.5 dB", "1,5 oct", a choice's
  // name) as its plain value; false when the text is not one.
  bool parameterFromText(int32_t index, const char* text, float* plain);

  // Filter bank (engine/brEQFilterBank.cpp).
  void recreateFilters();
  void appendNewFilter();
  void setFilterType(int type, int band);
  // Deletes a band in use as the display does (the last band takes its place,
  // the count drops by one); every other band keeps running undisturbed.
  // The parameters that changed go into `changed` (room for
  // kMaxDeleteBandChanges; null: not wanted); returns how many.
  int deleteBand(int band, int32_t* changed = nullptr);
  void fetchFilterGains(int band, float* values, int* count);
  void getTypeDefaults(int type, float* q, float* bandwidth);
  // A type's response with its default settings (the type menu's icons):
  // frequencies in Hz in, dB out. False for an unknown type.
  bool getTypeResponse(int type, float* values, int* count);
  int getLiveFilterCount();
  const char* getFilterTypeName(int type) const;
  uint32_t getFilterTypeFlags(int type) const;

  // Signal path pieces (engine/brEQProcessing.cpp).
  void setOversamplerMode(int mode);
  void setLatency(int samples);
  // The delay the host is told: the latency delay line and the oversamplers'.
  void updateInitialDelay();
  int longestPiece() const;
  void feedAnalyzers(double* ch0, double* ch1, int frames, int viewMode);
  int getOversamplingFactor() const;
  // One analyser's curve for the display, read under the "analyzer" lock.
  int getAnalyzerCurve(int analyzer, float fmin, float fmax, int count, float* xOut, float* dbOut);

  // Program records (engine/brEQChunks.cpp).
  void writeProgramRecord(unsigned char* record);
  void readProgramRecord(const unsigned char* record);
  void addBand(int type, bool bypass, float frequency, float gain, float bandwidth, float q, int stackChoice,
               bool onFirst, bool onSecond);

  brPlugParam* getParam(int32_t index) const;
  int getActiveInputChannels() const { return activeInputChannels.load(std::memory_order_relaxed); }
  int getActiveOutputChannels() const { return activeOutputChannels.load(std::memory_order_relaxed); }
  // Who hears of parameter changes for a user interface (null: nobody). Set
  // while no other thread calls into the engine, or only once.
  void setListener(brEffectListener* l) { listener.store(l, std::memory_order_release); }
  int32_t getCurrentProgram() const { return curProgram; }
  int getDelayLength() const { return latencyDelay.getDelay(); }

  // Listening to a band (any thread): from the next block the output
  // cross-fades to the input through a band-pass over the region the band
  // acts on, on its channels; -1 cross-fades back. Not a parameter: never
  // saved, never automated. A band that no longer exists is not heard.
  void setListenBand(int band) { listenRequest.store(band < 0 ? -1 : band, std::memory_order_relaxed); }
  int getListenBand() const { return listenRequest.load(std::memory_order_relaxed); }

 protected:
  friend class brEQTestAccess;

  void changeAnalyzerResolution(int choice);
  void changeStereoMode(int mode);
  void changeBand(int index, float plain);
  // Makes the parameter's stored value take effect (null: nothing to do).
  void applyParameter(int32_t index, brPlugParam* param);
  // A band's plain setting as the filters get it: inside its range, NaN as the default.
  double bandSetting(int band, int k) const;
  // Under the filter lock: a setting k of a band jumping far (value already
  // stored) cross-fades the band to a new filter; false when it glides.
  bool crossfadeLargeJump(int band, int k, double value);
  void notifyEditorParameter(int32_t index, float value);
  void notifyEditorRefresh();
  void deleteAll();
  void recoverFromNonFinite(double** outputs, int channels, int frames);
  // The whole audio path; with floatOutputs the results also go to the
  // host's single-precision buffers (outputs are then the path's own).
  void runPath(double** inputs, double** outputs, float** floatOutputs, int frames);

  // Working buffers of the audio path.
  audioBuffer<float> accumulation[2];
  audioBuffer<double> conversion[2];
  audioBuffer<double> oversampled[2];
  audioBuffer<double> analyzerMix;
  audioBuffer<double> inputCopy[2];
  // Latency delay, up to half the largest analyser length.
  brLatencyDelay latencyDelay{kAnalyzerSizes[3] / 2};
  // Analysers, one per channel.
  brSpectrumAnalyzer* analyzers[2] = {nullptr, nullptr};
  // Filter prototypes, one per type, in type-number order.
  std::vector<brFilter*> prototypes;
  // Live filters, one per band in use.
  std::vector<brFilter*> filters;
  // Oversamplers, one per channel.
  brOversampler* oversamplers[2] = {nullptr, nullptr};
  // Clippers.
  brClipper* mainClipper = nullptr;
  brClipper* outputClipper = nullptr;
  // In place of the output clipper while oversampling: a look-ahead limiter
  // (a hard clip at the host rate would fold the decimated overshoot back).
  brPeakLimiter outputLimiter;
  // Channels the path reads and writes.
  std::atomic<int32_t> activeInputChannels{2};
  std::atomic<int32_t> activeOutputChannels{2};
  // Parameter objects (null for empty slots).
  brPlugParam* params[kNumParams] = {};
  // Program store: exactly a bank chunk.
  unsigned char programs[kBankChunkSize] = {};
  // Current program name.
  char programName[32] = {};
  // The A/B side not heard (see getCompareSide), under "programs".
  unsigned char compareOther[kProgramRecordSize] = {};
  bool compareOtherKept = false;
  int compareSide = 0;
  // The heard side takes `record`'s settings (the editor's own kept).
  int takeCompareRecord(const unsigned char* record, int32_t* changed);
  // Locks.
  brMutex filtersLock;
  brMutex processingLock;
  brMutex analyzerLock;
  // Set while resume runs.
  bool resumeGuard = false;

  // Band transitions (engine/brEQFilterBank.cpp), all under the "filters" lock.
  // A band whose filter appeared or changed type cross-fades from its
  // outgoing filter (none: from the unchanged signal); a band that went
  // away fades out in its old place in the chain before it is released.
  // A band switched off or to other channels first fades out on the
  // channels it had (leaving, with the route it had), then in on its new
  // ones from silent memories.
  struct bandFade {
    brFilter* outgoing = nullptr;
    int position = 0;
    int length = 0;  // 0: no fade
    bool leaving = false;
    brBandRoute heldRoute{};
  };
  // Bands that leave together (a lower count) fade out together, as one
  // chain, so that the sum of their responses, not each on its own, goes.
  struct departingFilter {
    brFilter* filters[kNumBands] = {};
    brBandRoute routes[kNumBands] = {};
    int count = 0;
    int before = 0;  // the live band they run before (the band count: at the end)
    int position = 0;
    int length = 0;
  };
  static constexpr int kMaxDeparting = 64;
  // The whole bank cross-fading from the bank that was live before a new
  // program or chunk: each band's own fades cannot keep the sums of two
  // unrelated banks in check.
  struct bankFade {
    brFilter* filters[kNumBands] = {};
    brBandRoute routes[kNumBands] = {};
    int count = 0;
    int position = 0;
    int length = 0;  // 0: no fade
  };
  // Called before the parameters take a new program or chunk: the live bank
  // becomes the outgoing one and the next rebuild starts every band afresh.
  void beginBankCrossfade();
  bankFade outgoingBank;
  bool rebuildWholeBank = false;
  audioBuffer<double> bankScratch[2];
  brFilter* makeBandFilter(int type, int band);
  void replaceBandFilter(int band, brFilter* fresh);
  void departBand(int band);
  void departFilter(brFilter* f, int before, brBandRoute route);
  void departTail(int count);
  void addDeparting(const departingFilter& group);
  brBandRoute bandRoute(int band, int inChannels) const;
  void dropTransitions();
  void bandSettingsToFilter(int band, brFilter* f);
  int bandTypeSetting(int band) const;
  int transitionLength() const;
  void runFilterStage(double* ch0, double* ch1, int frames, int inChannels);
  void runBandTransitions(const brBandRoute* routes, double* ch0, double* ch1, int frames);
  std::unique_ptr<brFilterPool> filterPool;
  bandFade fades[kNumBands];
  // The route each band was last heard with (the audio thread's record).
  brBandRoute heardRoutes[kNumBands] = {};
  bool routeHeard[kNumBands] = {};
  void followRouteChanges(const brBandRoute* routes, int bandCount);
  departingFilter departing[kMaxDeparting];
  int departingCount = 0;
  audioBuffer<double> transitionScratch[2];

  // Listening (engine/brEQProcessing.cpp), on the audio thread under the
  // "filters" lock: the band heard (-1 only while the share is 0), the share
  // of the output the listened signal has, that signal's own level (down to
  // 0 while another band waits to take its place), the band-pass and the
  // copy of the bank's input it runs on.
  std::atomic<int> listenRequest{-1};
  int listenBand = -1;
  double listenShare = 0.0, listenLevel = 1.0;
  brListenFilter listenFilter;
  audioBuffer<double> listenScratch[2];
  bool beginListening(double* ch0, double* ch1, int frames, int inChannels);
  void mixListening(double* ch0, double* ch1, int frames, int inChannels);
  void listenRegion(int band, double* lower, double* upper) const;

  // Switches the path makes in silence (engine/brEQProcessing.cpp). The
  // requested state is what the parameters say; the running state is what
  // the audio path uses until its output has faded out.
  bool switchPending() const;
  void applySwitches();
  // One stretch of a block through the path, in its steps.
  void runSegment(double** in, double** outputs, float** floatOutputs, int frames);
  void conditionInput(double** in, int inChannels, int outChannels, int frames);
  void tapAnalyzers(double* ch0, double* ch1, int frames, int viewMode, const char* label);
  void upsample(double** in, double** os, int channels, int frames);
  void downsample(double** os, double** outputs, int channels, int frames);
  void delayOutput(double** outputs, int channels, int frames);
  // Mid/side decoding, the output clipper, the mono copy and the switch fade.
  void finishOutput(double** outputs, int inChannels, int outChannels, int frames, bool clipping);
  // The results to the host: silence for what went non-finite, the float
  // range for a float host (unless the fused end already wrote the floats).
  void deliver(double** outputs, float** floatOutputs, int channels, int frames, bool finite, bool floatsWritten);
  int hostFadeLength() const;
  brOversampler* oversamplerChoices[3][2] = {};
  std::atomic<int> requestedOversampling{0};
  std::atomic<int> runningFactor{1};
  int runningOversampling = 0;
  std::atomic<int> runningInputChannels{2};
  bool runningMidSide = false;
  brSwitchFade switchFade;
  // True from the first block after construction or a suspend: changes then
  // fade; before it, nothing has been heard and they take effect at once.
  std::atomic<bool> audioRunning{false};
  bool oversamplingComplaintMade = false;

  brEngineHost* host;
  std::atomic<brEffectListener*> listener{nullptr};
  std::atomic<float> sampleRate{44100.0f};
  std::atomic<int32_t> blockSize{1024};
  std::atomic<int> latencySamples{0};
  int32_t curProgram = 0;

  // Latency changes reach the host after every lock is released.
  void reportLatencyChange();
  std::atomic<int> latencyToReport{0};
  std::atomic<int> latencyReported{0};
  std::atomic<bool> hostReady{false};
  // Program and chunk state.
 public:
  int32_t getProgram();

 protected:
  // Holds "programs" for a scope. The program store, the chunk buffers, the
  // current program index and name change and are read whole under it. It is
  // taken before "processing", "filters" or "analyzer", and no host call is
  // made while it is held: a latency change met meanwhile is reported when
  // the guard lets go.
  class ProgramsGuard {
   public:
    ProgramsGuard(brEQ& eq, const char* label);
    ~ProgramsGuard();
    ProgramsGuard(const ProgramsGuard&) = delete;
    ProgramsGuard& operator=(const ProgramsGuard&) = delete;

   private:
    brEQ& eq;
    const char* label;
  };
  unsigned char* programRecord(int program) { return programs + program * kProgramRecordSize; }

  brMutex programsLock;
  // What getChunk hands out: one pair of buffers per calling thread, since a
  // host may save on two threads at once and each reads its data after the
  // call (the program store itself changes under the host's reading). Two
  // are made with the instance, so that saving never allocates for them.
  struct chunkBuffers {
    std::thread::id thread;
    std::vector<unsigned char> preset = std::vector<unsigned char>(kProgramRecordSize);
    std::vector<unsigned char> bank = std::vector<unsigned char>(kBankChunkSize);
  };
  std::vector<chunkBuffers> chunkSlots = std::vector<chunkBuffers>(2);
  chunkBuffers& chunkBuffersOfThisThread();
};

// Analyser length of an "FFT Res" choice (limited to the table).
int fftSizeForChoice(double choice);

// The warning shown when a record comes from a newer version; the address is
// the maker's web address (none configured: empty or null).
std::string newerVersionWarningText(const char* webAddress);
