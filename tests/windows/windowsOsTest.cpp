// The operating-system layer on Windows: the Init preset in the registry,
// the configuration files under their folder, locks and the debugger output,
// and timers in a thread's message loop.
// Each test has a registry key and a folder of its own (tests of one program
// run at the same time).
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <shlobj.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "os/brMutex.h"
#include "os/osConfigFiles.h"
#include "os/osEditorSettings.h"
#include "os/osInitPreset.h"
#include "os/osMutex.h"
#include "os/osShell.h"
#include "os/osShellParts.h"
#include "os/osThreadTimer.h"
#include "tests/support/testConfig.h"

namespace {

using bytes = std::vector<unsigned char>;
constexpr int kRecord = 2672;  // one program record

std::string testKey() {
  const char* key = std::getenv("TONALITH_REGISTRY_KEY");
  return key ? key : "";
}

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

bytes pattern(unsigned char seed, size_t size = kRecord) {
  bytes data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<unsigned char>(seed + i * 7);
  return data;
}

// The value as the registry holds it, read past our own functions.
bool rawValue(bytes* out) {
  DWORD size = 0;
  const std::wstring key = wide(testKey());
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"Init", RRF_RT_REG_BINARY, nullptr, nullptr, &size) !=
      ERROR_SUCCESS)
    return false;
  out->resize(size);
  return RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"Init", RRF_RT_REG_BINARY, nullptr, out->data(), &size) ==
         ERROR_SUCCESS;
}

void setRawValue(const bytes& data, DWORD type = REG_BINARY) {
  const std::wstring key = wide(testKey());
  ASSERT_EQ(
      RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Init", type, data.data(), static_cast<DWORD>(data.size())),
      ERROR_SUCCESS);
}

class RegistryInitPreset : public testing::Test {
 protected:
  void SetUp() override {
    // Never the user's own key.
    ASSERT_NE(testKey().find("Tonalith-tests"), std::string::npos);
  }
  scopedTestConfig config;
};

}  // namespace

TEST_F(RegistryInitPreset, RoundTripIsExactAndLandsInTheKey) {
  EXPECT_EQ(initPresetPath(), "HKEY_CURRENT_USER\\" + testKey() + "\\Init");
  unsigned char buffer[kRecord];
  EXPECT_EQ(loadInitPreset(buffer, kRecord), 0) << "nothing stored yet";

  const bytes first = pattern(1), second = pattern(2);
  ASSERT_TRUE(storeInitPreset(first.data(), kRecord));
  ASSERT_TRUE(storeInitPreset(second.data(), kRecord)) << "a stored value is replaced";
  bytes raw;
  ASSERT_TRUE(rawValue(&raw));
  EXPECT_EQ(raw, second);
  ASSERT_EQ(loadInitPreset(buffer, kRecord), kRecord);
  EXPECT_EQ(bytes(buffer, buffer + kRecord), second);
}

TEST_F(RegistryInitPreset, OnlyABinaryValueOfExactlyOneRecordLoads) {
  struct Case {
    const char* what;
    bytes value;
    DWORD type;
  };
  const Case cases[] = {
      {"one byte short", pattern(3, kRecord - 1), REG_BINARY}, {"one byte long", pattern(3, kRecord + 1), REG_BINARY},
      {"far too long", pattern(3, 100000), REG_BINARY},        {"empty", bytes{}, REG_BINARY},
      {"the right size but text", pattern(3), REG_SZ},
  };
  unsigned char buffer[kRecord];
  for (const Case& c : cases) {
    setRawValue(c.value, c.type);
    std::fill(std::begin(buffer), std::end(buffer), 0xAB);
    EXPECT_EQ(loadInitPreset(buffer, kRecord), 0) << c.what;
    EXPECT_EQ(buffer[0], 0xAB) << c.what << ": the buffer is left alone";
  }
  // Refused arguments store nothing and keep what is there.
  const bytes kept = pattern(4);
  ASSERT_TRUE(storeInitPreset(kept.data(), kRecord));
  EXPECT_FALSE(storeInitPreset(nullptr, kRecord));
  EXPECT_FALSE(storeInitPreset(kept.data(), 0));
  EXPECT_EQ(loadInitPreset(nullptr, kRecord), 0);
  bytes raw;
  ASSERT_TRUE(rawValue(&raw));
  EXPECT_EQ(raw, kept);
}

TEST(ConfigFiles, ReplacingAnExistingFileAndRefusingWhatIsNoFile) {
  scopedTestConfig config;
  const std::string folder = osConfigFolder();
  ASSERT_EQ(folder, config.folder().string());
  // Written twice: the second write replaces the first (a plain rename would fail).
  for (const char* text : {"first version, longer", "second"}) {
    ASSERT_TRUE(osWriteConfigFile("Sample", text, std::strlen(text))) << text;
    std::string back;
    ASSERT_TRUE(osReadConfigFile("Sample", 100, &back));
    EXPECT_EQ(back, text);
  }
  std::string back;
  EXPECT_FALSE(osReadConfigFile("Sample", 3, &back)) << "larger than allowed";
  EXPECT_FALSE(osReadConfigFile("Missing", 100, &back));
  ASSERT_TRUE(CreateDirectoryW(wide(folder + "\\Folder").c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(osReadConfigFile("Folder", 100, &back)) << "a folder in the file's place";
  EXPECT_TRUE(back.empty());

  // A temporary never stays behind.
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(wide(folder + "\\.*.tmp").c_str(), &found);
  EXPECT_EQ(search, INVALID_HANDLE_VALUE);
  if (search != INVALID_HANDLE_VALUE) FindClose(search);

  // The editor's settings go through the same files.
  ASSERT_TRUE(storeEditorScalePercent(175));
  EXPECT_EQ(loadEditorScalePercent(), 175);
  EXPECT_EQ(editorSettingsPath(), folder + "\\Editor");

  // A folder that cannot be made (a file stands where it would go): the
  // write fails and the settings stored before are still read.
  setTestVariable("TONALITH_CONFIG_DIR", folder + "\\Editor\\below");
  EXPECT_FALSE(storeEditorScalePercent(200));
  EXPECT_FALSE(osWriteConfigFile("Sample", "x", 1));
  setTestVariable("TONALITH_CONFIG_DIR", folder);
  EXPECT_EQ(loadEditorScalePercent(), 175);
}

TEST(ReplaceFile, OverAnExistingFileAndNotFromAMissingOne) {
  scopedTestConfig config;
  const std::string folder = osConfigFolder();
  const std::string from = folder + "\\replace-from", to = folder + "\\replace-to";
  ASSERT_TRUE(osWriteConfigFile("replace-to", "old", 3));
  ASSERT_TRUE(osWriteConfigFile("replace-from", "new", 3));
  ASSERT_TRUE(osReplaceFile(from, to));
  std::string back;
  ASSERT_TRUE(osReadConfigFile("replace-to", 10, &back));
  EXPECT_EQ(back, "new");
  EXPECT_FALSE(osReadConfigFile("replace-from", 10, &back));
  EXPECT_FALSE(osReplaceFile(from, to)) << "the source is gone";
  ASSERT_TRUE(osReadConfigFile("replace-to", 10, &back));
  EXPECT_EQ(back, "new");
}

TEST(WindowsLocks, RecursiveAndAnUnlockByAnotherThreadFails) {
  brOsMutex* m = osMutexCreate();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(osMutexLock(m));
  EXPECT_TRUE(osMutexLock(m));
  bool otherUnlocked = true, otherTook = false;
  std::thread([&] { otherUnlocked = osMutexUnlock(m); }).join();
  EXPECT_FALSE(otherUnlocked) << "not the owner";
  EXPECT_TRUE(osMutexUnlock(m));
  EXPECT_TRUE(osMutexUnlock(m));
  EXPECT_FALSE(osMutexUnlock(m)) << "no longer held";
  std::thread([&] {
    otherTook = osMutexLock(m);
    osMutexUnlock(m);
  }).join();
  EXPECT_TRUE(otherTook) << "released in full";
  osMutexDestroy(m);

  // brMutex reports a failed unlock on standard error (and the debugger output).
  brMutex named;
  named.setName("bands");
  testing::internal::CaptureStderr();
  named.unlock("stray");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error unlocking mutexbandsstray\n");
}

// A user who copies only the DLL: the manual is the installed one under the
// program-files folder, or the copy beside the module; a Linux path never
// counts, and with neither there is none (the menu entry is greyed).
TEST(WindowsManual, isLookedForUnderProgramFilesAndBesideTheModuleOnly) {
  wchar_t folder[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder), S_OK);
  std::string programFiles;
  for (const wchar_t* c = folder; *c; ++c) programFiles += static_cast<char>(*c);  // wine's is plain ASCII
  EXPECT_EQ(osInstalledManualPath(), programFiles + "\\Brenmark\\Tonalith\\manual\\index.html");

  const std::string manual = osManualPath();
  EXPECT_TRUE(manual.empty() || manual[0] != '/') << manual;
  if (!manual.empty()) {
    std::ifstream found(manual);
    EXPECT_TRUE(found.good()) << manual;
  }
  // A module copied alone into a folder without a manual: none.
  EXPECT_EQ(osFindManual("", "C:\\nonexistent-folder"), "");
  EXPECT_EQ(osFindManual("/usr/local/share/doc/tonalith/manual/index.html", "C:\\nonexistent-folder"), "");
}

// One turn of the calling thread's message loop, as a host's: waits up to
// 50 ms for a message, then dispatches every waiting one.
void pumpMessages() {
  MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

struct TimerProbe {
  std::atomic<int> fires{0};
  std::atomic<bool> offThread{false};
  std::atomic<bool> outsideDispatch{false};
  DWORD thread = GetCurrentThreadId();
  bool dispatching = false;
  osThreadTimer* stopInside = nullptr;  // stopped by its own third fire
  static void fire(void* context) {
    auto* p = static_cast<TimerProbe*>(context);
    if (GetCurrentThreadId() != p->thread) p->offThread = true;
    if (!p->dispatching) p->outsideDispatch = true;
    if (++p->fires == 3 && p->stopInside) osThreadTimerStop(p->stopInside);
  }
};

// Fired on the thread that made it, only while its loop dispatches; stopped
// from inside its own call, it never fires again.
TEST(WindowsThreadTimers, FireOnlyFromTheirThreadsDispatchAndStopFromInsideAFire) {
  ASSERT_TRUE(osThreadTimersExist());
  EXPECT_NE(osThreadId(), 0u);
  EXPECT_EQ(osThreadId(), GetCurrentThreadId());
  TimerProbe probe;
  osThreadTimer* timer = osThreadTimerStart(10, TimerProbe::fire, &probe);
  ASSERT_NE(timer, nullptr);
  probe.stopInside = timer;
  // Another thread's loop never runs it.
  std::thread([] {
    for (int turn = 0; turn < 3; ++turn) pumpMessages();
  }).join();
  EXPECT_EQ(probe.fires.load(), 0);
  for (int turn = 0; turn < 400 && probe.fires.load() < 3; ++turn) {
    probe.dispatching = true;
    pumpMessages();
    probe.dispatching = false;
  }
  ASSERT_EQ(probe.fires.load(), 3);
  for (int turn = 0; turn < 5; ++turn) pumpMessages();
  EXPECT_EQ(probe.fires.load(), 3) << "fired after its stop";
  EXPECT_FALSE(probe.offThread.load());
  EXPECT_FALSE(probe.outsideDispatch.load());
  // A timer stopped at once never fires.
  TimerProbe idle;
  osThreadTimerStop(osThreadTimerStart(10, TimerProbe::fire, &idle));
  for (int turn = 0; turn < 3; ++turn) pumpMessages();
  EXPECT_EQ(idle.fires.load(), 0);
  osThreadTimerStop(nullptr);
}

// Stopped from another thread while its own thread is inside a fire: the
// stop returns only once that fire has, and nothing fires after it; the
// timer's thread ends it at its next turn. One left running on a thread that
// ends is stopped from elsewhere safely.
TEST(WindowsThreadTimers, AStopFromAnotherThreadWaitsForAFireInProgress) {
  struct Blocking {
    std::atomic<bool> inside{false}, stopping{false}, fireDone{false}, stopReturned{false};
    std::atomic<bool> overlapped{false};
    std::atomic<int> fires{0};
    static void fire(void* context) {
      auto* b = static_cast<Blocking*>(context);
      if (b->fires++ > 0) return;
      b->inside = true;
      while (!b->stopping.load()) std::this_thread::yield();
      for (int i = 0; i < 10000; ++i) std::this_thread::yield();
      if (b->stopReturned.load()) b->overlapped = true;
      b->fireDone = true;
    }
  } blocking;
  osThreadTimer* timer = osThreadTimerStart(5, Blocking::fire, &blocking);
  ASSERT_NE(timer, nullptr);
  bool doneWhenStopped = false;
  std::thread stopper([&] {
    while (!blocking.inside.load()) std::this_thread::yield();
    blocking.stopping = true;
    osThreadTimerStop(timer);
    blocking.stopReturned = true;
    doneWhenStopped = blocking.fireDone.load();
  });
  for (int turn = 0; turn < 400 && !blocking.inside.load(); ++turn) pumpMessages();
  stopper.join();
  EXPECT_TRUE(doneWhenStopped) << "the stop returned while the fire ran";
  EXPECT_FALSE(blocking.overlapped.load());
  for (int turn = 0; turn < 5; ++turn) pumpMessages();
  EXPECT_EQ(blocking.fires.load(), 1);

  TimerProbe orphan;
  osThreadTimer* left = nullptr;
  std::thread([&] {
    orphan.thread = GetCurrentThreadId();
    left = osThreadTimerStart(5, TimerProbe::fire, &orphan);
  }).join();
  ASSERT_NE(left, nullptr);
  osThreadTimerStop(left);
  EXPECT_EQ(orphan.fires.load(), 0);
}
