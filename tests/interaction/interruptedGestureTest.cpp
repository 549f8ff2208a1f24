// Drags that end without a release: the window loses the mouse, a message box
// comes up over the drag, or the host closes the editor. Whatever ends the
// gesture, the host hears an end for every begin, and the release that may
// still come afterwards changes nothing.
#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "interactionFixture.h"
#include "os/brNotices.h"

namespace {

using Edits = std::vector<std::string>;

// Begins minus ends per parameter, and whether an end ever came before its
// begin.
struct Brackets {
  std::map<int, int> open;
  bool endBeforeBegin = false;
  int begins = 0;

  void add(const Edits& edits) {
    for (const std::string& e : edits) {
      const int index = std::stoi(e.substr(1));
      if (e[0] == 'B') {
        ++open[index];
        ++begins;
      } else if (e[0] == 'E' && --open[index] < 0) {
        endBeforeBegin = true;
      }
    }
  }
  bool balanced() const {
    return !endBeforeBegin && std::all_of(open.begin(), open.end(), [](const auto& o) { return o.second == 0; });
  }
};

std::string joined(const Edits& edits) {
  std::string text;
  for (const std::string& e : edits) text += e + ' ';
  return text;
}

struct Drag {
  const char* name;
  // Starts the drag and moves once; the press stays down.
  void (*start)(InteractionTest&);
  CPoint releaseAt;
};

struct Interruption {
  const char* name;
  void (*run)(InteractionTest&);
  bool editorStaysOpen;
};

const Drag kDrags[] = {
    {"BandHandle",
     [](InteractionTest& t) {
       const CPoint h = t.handle(kPeakBand);
       t.press(h);
       t.move({h.x + 30, h.y - 20});
     },
     {}},
    {"BandQWithAlt",
     [](InteractionTest& t) {
       const CPoint h = t.handle(kShelfBand);
       t.press(h, kLButton | kAlt);
       t.move({h.x, h.y - 30}, kLButton | kAlt);
     },
     {}},
    {"FrequencyRangeSlider",
     [](InteractionTest& t) {
       t.press({360, 385});
       t.move({300, 385});
     },
     {300, 385}},
};

const Interruption kInterruptions[] = {
    {"CaptureLost", [](InteractionTest& t) { t.frame().mouseCancelled(); }, true},
    {"MessageBoxComesUp",
     [](InteractionTest& t) {
       brPostNotice("Warning!", "Something happened elsewhere.");
       t.settle();
       ASSERT_NE(t.frame().getModalView(), nullptr) << "the notice was not shown";
     },
     true},
    {"EditorClosed", [](InteractionTest& t) { t.editor->close(); }, false},
};

struct Case {
  const Drag* drag;
  const Interruption* interruption;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.drag->name << "_" << c.interruption->name; }

std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (const Drag& d : kDrags)
    for (const Interruption& i : kInterruptions) cases.push_back({&d, &i});
  return cases;
}

class InterruptedDrags : public InteractionTest, public testing::WithParamInterface<Case> {
 public:
  void TearDown() override {
    brClearNotices();
    InteractionTest::TearDown();
  }
};

TEST_P(InterruptedDrags, EndEveryGestureTheyBeganAndNothingMore) {
  const Case& c = GetParam();
  brClearNotices();
  Brackets brackets;

  c.drag->start(*this);
  const Edits during = hostEdits();
  brackets.add(during);
  ASSERT_GT(brackets.begins, 0) << "the drag began nothing: " << joined(during);
  ASSERT_FALSE(brackets.balanced()) << "the drag is already over: " << joined(during);

  c.interruption->run(*this);
  const Edits ended = hostEdits();
  brackets.add(ended);
  EXPECT_TRUE(brackets.balanced()) << joined(during) << "| " << joined(ended);
  for (const std::string& e : ended) EXPECT_NE(e[0], 'A') << "the interruption changed a value: " << joined(ended);
  if (!c.interruption->editorStaysOpen) return;
  EXPECT_EQ(frame().getOpenEditCount(), 0);

  // Whatever still arrives of the old press goes nowhere.
  CPoint last = c.drag->releaseAt;
  if (last.x == 0 && last.y == 0) last = handle(kPeakBand);
  move({last.x + 40, last.y + 10});
  release({last.x + 40, last.y + 10});
  EXPECT_EQ(hostEdits(), Edits{});

  // And the next drag is a whole one.
  if (CView* box = frame().getModalView()) {
    frame().setModalView(nullptr);  // taken out, not released
    delete box;
  }
  c.drag->start(*this);
  release({300, 200});
  Brackets next;
  next.add(hostEdits());
  EXPECT_GT(next.begins, 0);
  EXPECT_TRUE(next.balanced());
}

INSTANTIATE_TEST_SUITE_P(Display, InterruptedDrags, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.drag->name) + "_" + info.param.interruption->name;
                         });

// A band view that goes while its drag goes on (the host lowers the band
// count) ends the gesture it began.
TEST_F(InteractionTest, aBandRemovedByTheHostMidDragEndsItsGesture) {
  const CPoint h = handle(kShelfBand);
  press(h);
  move({h.x + 20, h.y + 10});
  Brackets brackets;
  brackets.add(hostEdits());
  ASSERT_GT(brackets.begins, 0);
  setPlain(kParamFilterCount, 2);
  settle();
  ASSERT_EQ(display().getBandViewCount(), 2);
  brackets.add(hostEdits());
  EXPECT_TRUE(brackets.balanced());
  release({h.x + 20, h.y + 10});
  brackets.add(hostEdits());
  EXPECT_TRUE(brackets.balanced());
  EXPECT_EQ(frame().getOpenEditCount(), 0);
}

}  // namespace
