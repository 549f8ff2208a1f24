// The parts of the CLAP test host that need no plug-in. These run on Windows too.
#include <gtest/gtest.h>

#include <atomic>

#include "tests/formathosts/clapHost.h"

namespace {

using namespace formathost;

TEST(ClapHostParts, WorkerThreadRunsEachJobOnItsOwnThreadAndWaitsForIt) {
  WorkerThread worker;
  std::thread::id seen;
  int count = 0;
  for (int i = 0; i < 100; ++i)
    worker.run([&] {
      seen = std::this_thread::get_id();
      ++count;
    });
  EXPECT_EQ(count, 100);  // each run returned after its job
  EXPECT_EQ(seen, worker.id());
  EXPECT_NE(seen, std::this_thread::get_id());
}

TEST(ClapHostParts, ModuleLoadReportsWhatIsWrong) {
  ClapModule module;
  EXPECT_FALSE(module.load("/no/such/file.clap"));
  EXPECT_FALSE(module.error().empty());
  // An instance without a module, and calls on an instance never made.
  ClapInstance instance;
  EXPECT_FALSE(instance.create(module, "any"));
  EXPECT_FALSE(instance.activate(48000, 1, 64));
  EXPECT_TRUE(instance.parameters().empty());
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(instance.saveState(&bytes));
}

}  // namespace
