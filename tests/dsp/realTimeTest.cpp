// The audio thread allocates nothing, opens no file and takes no lock but the
// instance's own, from the first block after the host has set the rate and
// block size and resumed: also in the blocks right after a mode change, and
// in the parameter and program changes a host may make from that thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#include "engineFixture.h"
#include "tests/support/allocationCounter.h"
#include "ui/editor/brEQeditor.h"

namespace {

// The system mutexes behind the instance's named locks, and the choice-name
// locks of the parameters the stereo-mode change renames or reads.
void learnOwnLocks(vst2Effect& fx) {
  std::vector<const void*> own;
  for (brMutex* m : brEQTestAccess::ownLocks(fx))
    own.push_back(firstLockTakenBy([m] {
      m->lock();
      m->unlock();
    }));
  char text[kChoiceNameCapacity];
  for (int index : {kParamStereoMode, kParamViewMode})
    own.push_back(firstLockTakenBy([&] { fx.getParameterChoiceName(index, 0, text); }));
  setOwnLocks(own);
}

void addThreeBands(Engine& e) {
  e.addBand(1, 1000, 6);
  e.addBand(5, 80, 3);
  e.addBand(9, 6000, -3);
}

}  // namespace

TEST(RealTime, NothingAllocatesFromTheFirstBlock) {
  struct Mode {
    int block, stereo, oversample, clip, position;
  };
  const Mode modes[] = {{512, 0, 0, 0, 2}, {512, 1, 1, 1, 1},  {512, 2, 2, 2, 2},  {512, 0, 2, 3, 2},
                        {512, 1, 0, 0, 0}, {2048, 0, 0, 0, 2}, {2048, 1, 2, 2, 1}, {4096, 0, 1, 0, 2}};
  for (const Mode& m : modes) {
    Engine e(48000, m.block, &quietHost);
    addThreeBands(e);
    e.plain(kParamStereoMode, m.stereo);
    e.plain(kParamOversample, m.oversample);
    e.plain(kParamClipType, m.clip);
    e.plain(kParamFftPosition, m.position);
    e.plain(kParamMatchFftDelay, 1);
    e.fx->setParameter(kParamEditorOpen, 1.0f);  // analysers fed
    learnOwnLocks(*e.fx);
    std::vector<float> l(m.block, 0.3f), r(m.block, -0.2f);
    float* io[2] = {l.data(), r.data()};
    std::vector<double> dl(m.block, 0.1), dr(m.block, -0.1);
    double* dio[2] = {dl.data(), dr.data()};
    CallCounts first = countCalls([&] { e.fx->processReplacing(io, io, m.block); });
    CallCounts later = countCalls([&] {
      for (int block = 0; block < 100; ++block) {
        e.fx->processReplacing(io, io, m.block);
        e.fx->processDoubleReplacing(dio, dio, m.block);
        e.fx->processReplacing(io, io, 100);  // smaller blocks reuse the buffers
      }
    });
    printf(
        "realtime first block of %d, stereo %d, oversample %d: %d allocations, %d foreign locks; later blocks: "
        "%d allocations, %d foreign locks\n",
        m.block, m.stereo, m.oversample, first.allocations, first.locks, later.allocations, later.locks);
    EXPECT_TRUE(first.clean()) << "first block of " << m.block << ", stereo " << m.stereo << ", oversample "
                               << m.oversample << ": " << first;
    EXPECT_TRUE(later.clean()) << "later blocks, stereo " << m.stereo << ", oversample " << m.oversample << ": "
                               << later;
  }
}

// What a host may do from its audio thread between two blocks: each change,
// and the blocks right after it, counted.
TEST(RealTime, ChangesBetweenBlocksOnTheAudioThread) {
  struct Change {
    const char* name;
    std::function<void(Engine&)> make;
    bool editorOpenBefore = true;
  };
  auto choice = [](Engine& e, int index, float plain) {
    e.fx->setParameter(index, e.fx->getParam(index)->toNormalized(plain));
  };
  const Change changes[] = {
      {"Oversample 2x", [&](Engine& e) { choice(e, kParamOversample, 1); }},
      {"Oversample 4x", [&](Engine& e) { choice(e, kParamOversample, 2); }},
      {"editor-open flag", [](Engine& e) { e.fx->setParameter(kParamEditorOpen, 1.0f); }, false},
      {"band type", [&](Engine& e) { choice(e, bandParamIndex(1, kBandType), 8); }},
      {"filter count up", [&](Engine& e) { choice(e, kParamFilterCount, 4); }},
      {"filter count down", [&](Engine& e) { choice(e, kParamFilterCount, 2); }},
      {"FFT Res", [&](Engine& e) { choice(e, kParamFftRes, 3); }},
      {"Stereo Mode M-S", [&](Engine& e) { choice(e, kParamStereoMode, 1); }},
      {"setProgram", [](Engine& e) { e.fx->setProgram(6); }},
      {"listening to a band", [](Engine& e) { e.fx->setListenBand(1); }},
      {"listening at 4x",
       [&](Engine& e) {
         choice(e, kParamOversample, 2);
         e.fx->setListenBand(2);
       }},
  };
  for (const Change& change : changes) {
    Engine e(48000, 512, &quietHost);
    addThreeBands(e);
    e.plain(kParamFftPosition, 2);
    e.plain(kParamMatchFftDelay, 1);
    if (change.editorOpenBefore) e.fx->setParameter(kParamEditorOpen, 1.0f);
    learnOwnLocks(*e.fx);
    std::vector<float> l(512, 0.3f), r(512, -0.2f);
    float* io[2] = {l.data(), r.data()};
    CallCounts before = countCalls([&] {
      e.fx->processReplacing(io, io, 512);
      e.fx->processReplacing(io, io, 512);
    });
    CallCounts call = countCalls([&] { change.make(e); });
    CallCounts after = countCalls([&] {
      for (int block = 0; block < 20; ++block) {
        e.fx->processReplacing(io, io, 512);
        e.fx->processReplacing(io, io, 100);
      }
    });
    printf(
        "realtime %s: blocks before %d allocations, %d foreign locks; the call %d allocations, %d file opens, "
        "%d foreign locks; blocks after %d allocations, %d foreign locks\n",
        change.name, before.allocations, before.locks, call.allocations, call.fileOpens, call.locks, after.allocations,
        after.locks);
    ::testing::Test::RecordProperty(std::string(change.name) + " allocations", call.allocations);
    ::testing::Test::RecordProperty(std::string(change.name) + " foreign locks", call.locks);
    EXPECT_TRUE(before.clean()) << change.name << ", blocks before: " << before;
    EXPECT_TRUE(call.clean()) << change.name << ", the call: " << call;
    EXPECT_TRUE(after.clean()) << change.name << ", blocks after: " << after;
  }
}

TEST(RealTime, AudioThreadTakesOnlyItsOwnLocksAndOpensNoFile) {
  // The editor open (offscreen) and drawing on this thread, the audio on
  // another from its first block: the audio thread allocates nothing, opens
  // no file and takes no lock but the instance's own.
  struct Mode {
    int stereo, oversample;
  };
  const Mode modes[] = {{0, 0}, {1, 1}, {2, 2}, {0, 2}, {1, 0}};
  for (const Mode& m : modes) {
    Engine e(48000, 256, &quietHost);
    e.addBand(1, 1000, 6);
    e.addBand(7, 300, 0, 0.71f, 2.0f);
    e.plain(kParamStereoMode, m.stereo);
    e.plain(kParamOversample, m.oversample);
    e.plain(kParamClipType, 2);
    e.plain(kParamFftPosition, 2);
    learnOwnLocks(*e.fx);
    brEQeditor* editor = e.fx->getEQEditor();
    ASSERT_TRUE(editor->openOffscreen());
    editor->idle();

    std::atomic<bool> stop{false};
    CallCounts audioCounts;
    std::thread audio([&] {
      std::vector<float> l(256, 0.2f), r(256, -0.1f);
      float* io[2] = {l.data(), r.data()};
      audioCounts = countCalls([&] {
        for (int block = 0; block < 300; ++block) {
          for (int i = 0; i < 256; ++i) l[i] = 0.3f * static_cast<float>((i * 37 + block) % 100) / 100.0f;
          e.fx->processReplacing(io, io, 256);
        }
      });
      stop = true;
    });
    while (!stop.load()) editor->idle();  // the UI thread draws meanwhile
    audio.join();
    editor->close();
    EXPECT_TRUE(audioCounts.clean()) << "stereo " << m.stereo << " oversample " << m.oversample << ": " << audioCounts;
    // At least "processing" and "filters" are seen, so the interposition works.
    EXPECT_GE(__builtin_popcount(ownLocksTaken()), 2);
  }
}
