// The effect object: one per plug-in instance. Owns the parameters, the
// programs, the filter bank, the signal path objects, the three locks and the
// editor. Its member functions are spread over core/brEQ*.cpp (host side)
// and dsp/brEQ*.cpp (filter bank and audio path).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/brParameterTable.h"
#include "display/brEffectInterface.h"
#include "dsp/brAnalyzer.h"
#include "dsp/brAudioBuffer.h"
#include "dsp/brLatencyDelay.h"
#include "dsp/brPeakLimiter.h"
#include "dsp/brSwitchFade.h"
#include "platform/os/brMutex.h"
#include "platform/vst/AudioEffect.h"

class brPlugParam;
class brFilter;
class brOversampler;
class brClipper;
class brSpectrumAnalyzer;
class brEQeditor;
class brFilterPool;
enum class brBandRoute : uint8_t;

constexpr int kProgramRecordSize = 2672;
constexpr int kBankChunkSize = kProgramRecordSize * kNumPrograms;  // 21376
constexpr int kProgramNameMax = 28;
static_assert(kProgramNameMax < kProgramNameCapacity);
constexpr VstInt32 kVendorVersion = 66560;  // 1.4.0

// The editor and the display see it only as a brEffectInterface.
class brEQ : public AudioEffectX, public brEffectInterface {
 public:
  explicit brEQ(audioMasterCallback audioMaster);
  ~brEQ() override;

  // Host notifications and audio (dsp/brEQProcessing.cpp).
  void open() override;
  void suspend() override;
  void resume() override;
  void setSampleRate(float rate) override;
  // Working buffers are sized here, so that the audio thread never allocates.
  void setBlockSize(VstInt32 size) override;
  void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
  void processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) override;
  void process(float** inputs, float** outputs, VstInt32 sampleFrames) override;

  // Parameters (core/brEQParameters.cpp).
  void setParameter(VstInt32 index, float value) override;
  float getParameter(VstInt32 index) override;
  void getParameterLabel(VstInt32 index, char* label) override;
  void getParameterDisplay(VstInt32 index, char* text) override;
  void getParameterName(VstInt32 index, char* text) override;
  bool canParameterBeAutomated(VstInt32 index) override;
  bool getParameterProperties(VstInt32 index, VstParameterProperties* properties) override;
  bool string2parameter(VstInt32 index, char* text) override;

  // Programs and chunks (core/brEQPrograms.cpp, core/brEQChunks.cpp).
  void setProgram(VstInt32 program) override;
  void setProgramName(char* name) override;
  void getProgramName(char* name) override;
  bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
  int getProgramCount() override { return kNumPrograms; }
  bool updateDisplay() override { return AudioEffectX::updateDisplay(); }
  VstInt32 getChunk(void** data, bool isPreset) override;
  VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;

  // Identity and host queries (core/brEQ.cpp).
  bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) override;
  VstInt32 processEvents(VstEvents* events) override;
  VstInt32 getGetTailSize() override;
  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  VstInt32 getVendorVersion() override;
  VstInt32 canDo(char* text) override;

  // Plain-value operations for the editor and the display.
  void setParameterPlainAutomated(VstInt32 index, float plain) override;
  float getParameterPlain(VstInt32 index) override;
  float getParameterDefault(VstInt32 index) override;
  int getParameterNumChoices(VstInt32 index) override;
  // Copies at most kChoiceNameCapacity bytes (terminated) into text.
  bool getParameterChoiceName(VstInt32 index, int choice, char* text) override;
  virtual void initFactoryProgram(int program, bool resumeAfter);
  // The rest of brEffectInterface (core/brEQParameters.cpp): the base
  // class behaviour where AudioEffect has it.
  float plainToNormalized(VstInt32 index, float plain) override;
  std::string formatValue(int digits, double value, const char* suffix, bool forceSign) override;
  bool parameterFromText(VstInt32 index, const char* text, float* plain) override;
  void setParameterAutomated(VstInt32 index, float value) override;
  bool beginEdit(VstInt32 index) override;
  bool endEdit(VstInt32 index) override;

  // Filter bank (dsp/brEQFilterBank.cpp).
  brFilter* createBandFilter(int band);
  void recreateFilters();
  void appendNewFilter();
  void setFilterType(int type, int band);
  // Deletes a band in use as the display does (the last band takes its place,
  // the count drops by one) and tells the host of every parameter that
  // changed; every other band keeps running undisturbed.
  void deleteBand(int band) override;
  void fetchFilterGains(int band, float* values, int* count) override;
  void getTypeDefaults(int type, float* q, float* bandwidth) override;
  // A type's response with its default settings (the type menu's icons):
  // frequencies in Hz in, dB out. False for an unknown type.
  bool getTypeResponse(int type, float* values, int* count) override;
  int getLiveFilterCount() override;
  const char* getFilterTypeName(int type) const override;
  uint32_t getFilterTypeFlags(int type) const override;

  // Signal path pieces (dsp/brEQProcessing.cpp).
  void setOversamplerMode(int mode);
  void setLatency(int samples);
  // The delay the host is told: the latency delay line and the oversamplers'.
  void updateInitialDelay();
  int longestPiece() const;
  void feedAnalyzers(double* ch0, double* ch1, int frames, int viewMode);
  int getOversamplingFactor() const;
  // One analyser's curve for the display, read under the "analyzer" lock.
  int getAnalyzerCurve(int analyzer, float fmin, float fmax, int count, float* xOut, float* dbOut) override;

  // Program records (core/brEQChunks.cpp).
  void writeProgramRecord(unsigned char* record);
  void readProgramRecord(const unsigned char* record);
  void addBand(int type, bool bypass, float frequency, float gain, float bandwidth, float q, int stackChoice,
               bool onFirst, bool onSecond);

  brPlugParam* getParam(VstInt32 index) const;
  int getActiveInputChannels() const override { return activeInputChannels.load(std::memory_order_relaxed); }
  int getActiveOutputChannels() const override { return activeOutputChannels.load(std::memory_order_relaxed); }
  brEQeditor* getEQEditor() const;
  VstInt32 getCurrentProgram() const { return curProgram; }
  int getDelayLength() const { return latencyDelay.getDelay(); }

 protected:
  friend class brEQTestAccess;

  // Whether the host's product name holds word (upper case), in any case.
  bool hostProductContains(const char* word);
  void changeAnalyzerResolution(int choice);
  void changeStereoMode(int mode);
  void changeBand(int index, float plain);
  brFilter* buildBandFilter(int type, int band);
  // A band's plain setting as the filters get it: inside its range, NaN as the default.
  double bandSetting(int band, int k) const;
  // Under the filter lock: a setting k of a band jumping far (value already
  // stored) cross-fades the band to a new filter; false when it glides.
  bool crossfadeLargeJump(int band, int k, double value);
  void notifyEditorParameter(VstInt32 index, float value);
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
  // Locks.
  brMutex filtersLock;
  brMutex processingLock;
  brMutex analyzerLock;
  // Set while resume runs.
  bool resumeGuard = false;

  // Band transitions (dsp/brEQFilterBank.cpp), all under the "filters" lock.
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

  // Switches the path makes in silence (dsp/brEQProcessing.cpp). The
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

  // Latency changes reach the host after every lock is released.
  void reportLatencyChange();
  std::atomic<int> latencyToReport{0};
  std::atomic<int> latencyReported{0};
  std::atomic<bool> hostReady{false};
  friend brEQ* createEffectInstance(audioMasterCallback audioMaster);
  // Program and chunk state.
 public:
  VstInt32 getProgram() override;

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

// A new instance; null when it cannot be built. The entry point reaches it
// through createPluginEffect (platform/vst/vstPluginFactory.h).
brEQ* createEffectInstance(audioMasterCallback audioMaster);
