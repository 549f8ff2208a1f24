#include "core/brEQ.h"

#include <cctype>
#include <cstring>
#include <new>

#include "core/brPlugParam.h"
#include "dsp/brAnalyzer.h"
#include "dsp/brBiquadFilter.h"
#include "dsp/brClipper.h"
#include "dsp/brFilterPool.h"
#include "dsp/brGainFilter.h"
#include "dsp/brOversampler.h"
#include "dsp/brSinglePoleFilter.h"
#include "editor/brEditorFactory.h"
#include "platform/os/brNumeric.h"
#include "platform/vst/vstPluginFactory.h"

brEQ* createEffectInstance(audioMasterCallback audioMaster) {
  try {
    brEQ* effect = new brEQ(audioMaster);
    // From here on the host holds the effect and may hear of changes.
    effect->latencyReported.store(effect->latencyToReport.load());
    effect->hostReady.store(true, std::memory_order_release);
    return effect;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

AudioEffect* createPluginEffect(audioMasterCallback audioMaster) { return createEffectInstance(audioMaster); }

brEQ::brEQ(audioMasterCallback audioMaster) : AudioEffectX(audioMaster, kNumPrograms, kNumParams) {
  try {
    // Working buffers start at their usual capacities so that common block
    // sizes never reallocate.
    for (int c = 0; c < 2; ++c) {
      oversampled[c].grow(4 * getBlockSize());
      transitionScratch[c].grow(4 * getBlockSize());
      bankScratch[c].grow(4 * getBlockSize());
      conversion[c].grow(getBlockSize());
      accumulation[c].grow(getBlockSize());
      inputCopy[c].grow(getBlockSize());
    }
    analyzerMix.grow(getBlockSize());

    programsLock.setName("programs");
    filtersLock.setName("filters");
    processingLock.setName("processing");
    analyzerLock.setName("analyzer");

    setNumInputs(2);
    setNumOutputs(2);
    activeInputChannels = 2;
    activeOutputChannels = 2;
    resumeGuard = false;
    noTail(false);
    canMono(true);
    canProcessReplacing(true);
    programsAreChunks(true);
    canDoubleReplacing(true);
    setUniqueID(vstFourCC('b', 'r', 'T', 'L'));

    for (auto& analyzer : analyzers) {
      analyzer = new brSpectrumAnalyzer();
      analyzer->setSampleRate(getSampleRate());
    }

    filters.clear();
    setLatency(0);

    mainClipper = new brClipper(getSampleRate());
    outputClipper = new brClipper(getSampleRate());
    outputClipper->setClipType(1);
    outputClipper->setDriftAmplitude(0.0);
    mainClipper->prepare(4 * getBlockSize());
    outputClipper->prepare(getBlockSize());

    prototypes = {new brGainFilter(),     new brPeakingEq(),      new br6dbLowpassFilter(), new br6dbHighpassFilter(),
                  new brLowPassFilter(),  new brHighPassFilter(), new brNotchFilter(),      new brBandPassFilter(),
                  new brLowShelfFilter(), new brHighShelfFilter()};
    // Enough of each type for every band and one transition each.
    filterPool = std::make_unique<brFilterPool>(prototypes, 2 * kNumBands + 2, 2);
    filters.reserve(kNumBands);
    for (int c = 0; c < 2; ++c) {
      oversamplerChoices[0][c] = new brOversampler();
      oversamplerChoices[1][c] = new brOversampler2IIR();
      oversamplerChoices[2][c] = new brOversampler4IIR();
      oversamplers[c] = oversamplerChoices[0][c];
    }

    curProgram = 0;
    const char* typeNames[kNumFilterTypes];
    for (int t = 0; t < kNumFilterTypes; ++t) typeNames[t] = prototypes[t]->getName();
    buildParameterTable(params, typeNames, kNumFilterTypes, getSampleRate());

    setOversamplerMode(brTruncate(params[kParamOversample]->getPlainValue()));

    for (int i = 0; i < kNumParams; ++i)
      if (params[i]) setParameter(i, params[i]->getDefaultValue());

    for (int n = kNumPrograms - 1; n >= 0; --n) {
      initFactoryProgram(n, false);
      writeProgramRecord(programs + n * kProgramRecordSize);
    }

    resume();

    createEditor(this, this);
  } catch (...) {
    deleteAll();
    throw;
  }
}

brEQ::~brEQ() {
  // The editor goes first: closing it still talks to this object, which must
  // be whole at that moment.
  AEffEditor* ownEditor = editor;
  setEditor(nullptr);
  delete ownEditor;
  deleteAll();
}

void brEQ::deleteAll() {
  for (auto& analyzer : analyzers) {
    delete analyzer;
    analyzer = nullptr;
  }
  for (auto& choice : oversamplerChoices)
    for (auto& oversampler : choice) {
      delete oversampler;
      oversampler = nullptr;
    }
  for (auto& oversampler : oversamplers) oversampler = nullptr;
  delete mainClipper;
  delete outputClipper;
  mainClipper = outputClipper = nullptr;
  if (filterPool) {
    dropTransitions();
    for (brFilter* f : filters) filterPool->release(f);
  }
  filters.clear();
  filterPool.reset();
  for (auto& p : params) {
    delete p;
    p = nullptr;
  }
  for (brFilter* f : prototypes) delete f;
  prototypes.clear();
}

brPlugParam* brEQ::getParam(VstInt32 index) const {
  if (index < 0 || index >= kNumParams) return nullptr;
  return params[index];
}

brEQeditor* brEQ::getEQEditor() const { return findEQEditor(editor); }

VstInt32 brEQ::getGetTailSize() { return brTruncate(getSampleRate() * 0.5); }

VstInt32 brEQ::canDo(char* /*text*/) { return 0; }

VstInt32 brEQ::processEvents(VstEvents* /*events*/) { return 0; }

bool brEQ::getEffectName(char* name) {
  copyToHost(name, "Tonalith", kVstMaxEffectNameLen);
  return true;
}

bool brEQ::getVendorString(char* text) {
  copyToHost(text, "Brenmark", kVstMaxVendorStrLen);
  return true;
}

bool brEQ::getProductString(char* text) { return getEffectName(text); }

VstInt32 brEQ::getVendorVersion() { return kVendorVersion; }

bool brEQ::canParameterBeAutomated(VstInt32 index) {
  if (index >= kNumParams) return true;
  brPlugParam* p = getParam(index);
  return p && p->isAutomatable();
}

void brEQ::open() {
  // Ardour takes gesture calls from a plug-in's editor only on its audio
  // thread: calls on its editor thread reach a tempo map that thread does
  // not have and bring it down. Every Ardour answers the same vendor
  // version (900), so each of them gets the calls at the next block.
  if (hostProductContains("ARDOUR") || hostProductContains("MIXBUS")) deferEditCallsToProcessing(true);
}

bool brEQ::hostProductContains(const char* word) {
  char product[1024] = {};
  if (!getHostProductString(product)) return false;
  product[sizeof product - 1] = 0;
  for (char* c = product; *c; ++c) *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
  return strstr(product, word) != nullptr;
}

bool brEQ::setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) {
  if (!hostProductContains("CUBASE") || !input || !output) return false;

  const int in = input->numChannels;
  const int out = output->numChannels;
  // Channel counts change between blocks, not inside one.
  brMutexGuard hold(processingLock, "speaker arrangement");
  if (in == 1 && out == 1) {
    activeInputChannels = 1;
    activeOutputChannels = 1;
  } else if ((in == 1 && out == 2) || (in == 2 && out == 1)) {
    activeInputChannels = 2;
    activeOutputChannels = activeInputChannels.load();
  } else if (in == 2 && out == 2) {
    // Stereo again after a mono arrangement; the "Mono" stereo mode still
    // reads one input channel.
    activeOutputChannels = 2;
    activeInputChannels = brTruncate(params[kParamStereoMode]->getPlainValue()) == 2 ? 1 : 2;
  } else {
    activeOutputChannels = activeInputChannels.load();
  }
  return true;
}
