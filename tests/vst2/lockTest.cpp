// Named locks and strings.
#include <gtest/gtest.h>

#include <thread>

#include "os/brMutex.h"
#include "os/brString.h"

// Checks that brString keeps its own copy of the text, so a copy survives changes to its source,
// and that brMutex can be locked repeatedly by one thread and reports failures on stderr. The
// mutex tests capture stderr around the calls; an empty capture means that no failure was
// reported.
TEST(brStringTest, NullAndReplacement) {
  brString s(nullptr);
  EXPECT_STREQ(s.c_str(), "");
  EXPECT_EQ(s.length(), 0u);
  for (int i = 0; i < 1000; ++i) s = (i % 2) ? "odd" : "even text";
  EXPECT_STREQ(s.c_str(), "odd");
  EXPECT_EQ(s.length(), 3u);
  s = s.c_str();  // assigning its own text
  EXPECT_STREQ(s.c_str(), "odd");
  brString copy = s;
  s = "changed";
  EXPECT_STREQ(copy.c_str(), "odd");
}

TEST(brMutexTest, FailuresAreReportedWithNameAndLabel) {
  // Without a handle both calls fail. The message joins name and label with no separator, and a
  // null label adds nothing.
  brMutex broken{brMutex::WithoutHandle{}};
  broken.setName("filters");
  struct Case {
    bool lock;
    const char* label;
    const char* expected;
  };
  const Case cases[] = {
      {true, "recreate filters", "Error locking mutex\nfiltersrecreate filters\n"},
      {false, "recreate filters", "Error unlocking mutexfiltersrecreate filters\n"},
      {true, nullptr, "Error locking mutex\nfilters\n"},
      {false, nullptr, "Error unlocking mutexfilters\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    if (c.lock)
      broken.lock(c.label);
    else
      broken.unlock(c.label);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
  }
}

TEST(brMutexTest, RecursiveAndReleasedInFull) {
  brMutex m;
  m.setName("processing");
  testing::internal::CaptureStderr();
  m.lock("a");
  m.lock("b");
  m.unlock("b");
  m.unlock("a");
  bool taken = false;
  // Two locks need two unlocks. If one were still held, this thread would wait forever and the
  // join would hang.
  std::thread other([&] {
    m.lock("other");
    taken = true;
    m.unlock("other");
  });
  other.join();
  EXPECT_TRUE(taken);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
