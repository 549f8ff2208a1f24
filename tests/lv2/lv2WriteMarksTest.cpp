// The UI's write marks: while the user moves a control, the host shows the
// UI's earlier writes back late; those must not undo the newer value, and a
// write the host never answers must not hold the port for good.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "formats/lv2/lv2Instance.h"

namespace {

struct Step {
  enum Kind { kWrite, kShown, kPasses } kind;
  float value;  // kPasses: how many
  bool echo;    // kShown: taken as an echo; kPasses: the mark lapsed
};

void play(const std::vector<Step>& steps) {
  auto marks = std::make_unique<lv2WriteMarks>();
  constexpr int kPort = 40;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE(testing::Message() << "step " << i);
    switch (s.kind) {
      case Step::kWrite:
        marks->wrote(kPort, s.value);
        break;
      case Step::kShown:
        EXPECT_EQ(marks->isEcho(kPort, s.value), s.echo);
        // Other ports know nothing of it.
        EXPECT_FALSE(marks->isEcho(kPort + 1, s.value));
        break;
      case Step::kPasses: {
        bool lapsed = false;
        for (int p = 0; p < static_cast<int>(s.value); ++p) lapsed = marks->lapse(kPort) || lapsed;
        EXPECT_EQ(lapsed, s.echo);
        break;
      }
    }
  }
}

}  // namespace

TEST(Lv2WriteMarks, EarlierWritesShownLateAreEchoesUntilTheLastIsShown) {
  play({{Step::kShown, 3, false},  // no write yet: the host's own value
        {Step::kWrite, 1, false},
        {Step::kWrite, 2, false},
        {Step::kShown, 1, true},   // late: must not undo 2
        {Step::kShown, 2, true},   // the last write: answered
        {Step::kShown, 1, false},  // the host's own change again
        {Step::kPasses, 1000, false}});
}

TEST(Lv2WriteMarks, AnUnansweredWriteLapsesOnceAndANewWriteWaitsAfresh) {
  const int patience = lv2WriteMarks::kPatience;
  play({{Step::kWrite, 5, false},
        {Step::kPasses, static_cast<float>(patience), false},
        {Step::kPasses, 1, true},
        {Step::kShown, 4, false},  // lapsed: the host's values count again
        {Step::kPasses, static_cast<float>(patience) * 2, false},
        {Step::kWrite, 6, false},
        {Step::kPasses, static_cast<float>(patience) - 1, false},
        {Step::kWrite, 7, false},  // restarts the wait
        {Step::kPasses, static_cast<float>(patience) - 1, false},
        {Step::kShown, 7, true},
        {Step::kPasses, static_cast<float>(patience) * 2, false}});
}
