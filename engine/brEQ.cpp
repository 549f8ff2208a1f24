/*
 * Builds and tears down the engine, and answers a few questions about its parameters, tail and
 * channel layout. Construction makes buffers, analysers, clippers, filters and oversamplers first,
 * then the parameter table, and only then applies defaults, fills the program store and resumes,
 * since those steps work on the earlier objects. One cleanup routine serves both the destructor
 * and a failed construction.
 */
#include "engine/brEQ.h"

#include <new>

#include "dsp/brAnalyzer.h"
#include "dsp/brBiquadFilter.h"
#include "dsp/brClipper.h"
#include "dsp/brFilterPool.h"
#include "dsp/brGainFilter.h"
#include "dsp/brOversampler.h"
#include "dsp/brSinglePoleFilter.h"
#include "engine/brPlugParam.h"
#include "os/brNumeric.h"

void brEQ::startTellingHost() {
  // Latency gathered during construction counts as already reported; storing it before the release
  // store lets a thread that acquires hostReady see it.
  latencyReported.store(latencyToReport.load());
  hostReady.store(true, std::memory_order_release);
}

brEQ::brEQ(brEngineHost* host) : host(host) {
  try {
    // Working buffers start at their usual capacities so that common block
    // sizes never reallocate.
    for (int c = 0; c < 2; ++c) {
      // Room for the highest oversampling factor, 4: a block of 1024 host samples needs 4096 here.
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

    activeInputChannels = 2;
    activeOutputChannels = 2;
    resumeGuard = false;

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
      // Only an alias: oversamplerChoices owns the object, so cleanup deletes it there and merely
      // nulls this pointer.
      oversamplers[c] = oversamplerChoices[0][c];
    }

    curProgram = 0;
    buildParameterTable(params, getSampleRate());

    setOversamplerMode(brTruncate(params[kParamOversample]->getPlainValue()));

    for (int i = 0; i < kNumParams; ++i)
      if (params[i]) setParameter(i, params[i]->getDefaultValue());

    // Each program is set up in the live parameters and then copied to its slot, program 2 at byte
    // 5344. Counting down leaves program 0 live, matching curProgram.
    for (int n = kNumPrograms - 1; n >= 0; --n) {
      initFactoryProgram(n, false);
      writeProgramRecord(programs + n * kProgramRecordSize);
    }

    resume();
  } catch (...) {
    // A constructor that throws never gets its destructor run, so the raw pointers are freed here;
    // those not yet made are still null.
    deleteAll();
    throw;
  }
}

brEQ::~brEQ() { deleteAll(); }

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
  // Filters go back before the pool is destroyed, and the prototypes it was built from are deleted
  // after it. The pool is null if construction failed early.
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

brPlugParam* brEQ::getParam(int32_t index) const {
  if (index < 0 || index >= kNumParams) return nullptr;
  return params[index];
}

int32_t brEQ::getTailSize() const { return brTruncate(getSampleRate() * 0.5); }

bool brEQ::setChannelLayout(int in, int out) {
  // Channel counts change between blocks, not inside one.
  brMutexGuard hold(processingLock, "speaker arrangement");
  if (in == 1 && out == 1) {
    activeInputChannels = 1;
    activeOutputChannels = 1;
  } else if ((in == 1 && out == 2) || (in == 2 && out == 1)) {
    activeInputChannels = 2;
    activeOutputChannels = activeInputChannels.load();
  } else if (in == 2 && out == 2) {
    // Stereo again after a mono layout; the "Mono" stereo mode still reads
    // one input channel.
    activeOutputChannels = 2;
    // Choice 2 is "Mono": a stereo layout then reads one input channel but still writes two
    // outputs.
    activeInputChannels = brTruncate(params[kParamStereoMode]->getPlainValue()) == 2 ? 1 : 2;
  } else {
    activeOutputChannels = activeInputChannels.load();
  }
  return true;
}

bool brEQ::isParameterAutomatable(int32_t index) {
  brPlugParam* p = getParam(index);
  // Indices out of range and empty slots both give null, hence false.
  return p && p->isAutomatable();
}
