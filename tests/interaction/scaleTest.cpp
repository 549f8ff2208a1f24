// The editor at a scale: the same picture at more pixels, the window's size
// as the host sees it, the menu entry that changes it, and the stored choice.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "interactionFixture.h"
#include "os/osEditorSettings.h"
#include "tests/support/rasterTolerance.h"
#include "tests/support/testConfig.h"
#include "tests/support/testPictures.h"
#include "toolkit/CFrameWindow.h"
#include "toolkit/CMessageBox.h"
#include "toolkit/COptionMenu.h"
#include "ui/editor/brEQTitle.h"

namespace fs = std::filesystem;

namespace {

// A configuration folder of the test's own: the stored size is the user's,
// shared by every test of this program that runs at the same time.
class OwnConfig : public scopedTestConfig {
 public:
  void write(const std::string& text) const {
    fs::create_directories(folder());
    std::ofstream(folder() / "Editor", std::ios::binary) << text;
  }
};

struct Picture {
  int width = 0, height = 0;
  std::vector<CColor> pixels;
  CColor at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

Picture capture(const COffscreenImage& image) {
  Picture p{image.getWidth(), image.getHeight(), {}};
  p.pixels.reserve(static_cast<size_t>(p.width * p.height));
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) p.pixels.push_back(image.getPixel(x, y));
  return p;
}

// The scaled picture box-filtered down to the unscaled one's size, against
// it. A pixel's difference is the largest of its three channels (0..255)
// against the best match among the unscaled pixel and its eight neighbours:
// small text is hinted to each size's own pixel grid, which moves its edges
// by up to a pixel; what is drawn unscaled, misplaced or clipped wrongly
// differs over whole lines and areas all the same.
struct Difference {
  double mean = 0;
  double overQuarter = 0;  // the share of pixels that differ by more than 64
};

Difference compare(const Picture& unscaled, const Picture& scaled, int factor) {
  long over = 0;
  double sum = 0;
  for (int y = 0; y < unscaled.height; ++y)
    for (int x = 0; x < unscaled.width; ++x) {
      double channels[3] = {0, 0, 0};
      for (int j = 0; j < factor; ++j)
        for (int i = 0; i < factor; ++i) {
          const CColor c = scaled.at(x * factor + i, y * factor + j);
          channels[0] += c.red;
          channels[1] += c.green;
          channels[2] += c.blue;
        }
      for (double& c : channels) c /= factor * factor;
      double best = 255;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int ux = std::clamp(x + dx, 0, unscaled.width - 1), uy = std::clamp(y + dy, 0, unscaled.height - 1);
          const CColor u = unscaled.at(ux, uy);
          best = std::min(best, std::max({std::abs(channels[0] - u.red), std::abs(channels[1] - u.green),
                                          std::abs(channels[2] - u.blue)}));
        }
      sum += best;
      if (best > 64) ++over;
    }
  const double count = static_cast<double>(unscaled.width) * unscaled.height;
  return Difference{sum / count, over / count};
}

struct Look {
  const char* name;
  std::function<void(InteractionTest&)> show;
};

void openTitleMenu(InteractionTest& t) { t.click(CPoint(40, 415)); }

const Look kLooks[] = {
    {"BandsAndTheirCurves", [](InteractionTest&) {}},
    {"ASelectedBandWithItsInformationBox", [](InteractionTest& t) { t.selectBand(kPeakBand); }},
    {"TheQRingOfASelectedShelf", [](InteractionTest& t) { t.selectBand(kShelfBand); }},
    {"TheTypeMenu", [](InteractionTest& t) { t.click(CPoint(150, 80)); }},
    {"TheTitleMenu", openTitleMenu},
    {"TheAboutPanel", [](InteractionTest& t) { t.editor->getTitle()->showAbout(); }},
    {"AMessageBox",
     [](InteractionTest& t) {
       t.frame().showMessageBox(brEQTitle::kInitCaption, brEQTitle::kInitQuestion, kMessageBoxYesNo, nullptr,
                                kMessageBoxQuestionIcon);
     }},
    {"TheChangeTypeMenu",
     [](InteractionTest& t) {
       t.selectBand(kPeakBand);
       t.click(t.regionCentre(kPeakBand, kInfoRegionTypeName));
     }},
};

void PrintTo(const Look& look, std::ostream* out) { *out << look.name; }

class ScaledLooks : public InteractionTest, public testing::WithParamInterface<std::tuple<Look, int>> {};

constexpr double kMeanLimit = kReducedPictureMeanLimit, kShareLimit = kReducedPictureShareLimit;

// Vectors, not pixels: the picture at 200 % or 300 %, reduced to 100 % by
// averaging each block of pixels, is the picture at 100 %. Tolerance (see
// compare): a mean difference of at most 1.5 of 255, and at most 0.5 % of the
// pixels differing by more than 64; these looks measure 0.4..0.9 and
// 0.07..0.3 %, the about panel's lines of text the most. Line widths left
// unscaled give 3 or more, a clip left unscaled over 150.
TEST_P(ScaledLooks, ReducedToOneHundredPercentAreThePictureAtOneHundredPercent) {
  const auto& [look, percent] = GetParam();
  look.show(*this);
  settle();
  const Picture unscaled = capture(frame().getBackBuffer());
  ASSERT_EQ(unscaled.width, 720);
  ASSERT_TRUE(keepPicture(frame(), (std::string("scaled_") + look.name + "_100.png").c_str()));

  editor->close();
  editor->setScalePercent(percent);
  openEditor();
  look.show(*this);
  settle();
  ASSERT_EQ(frame().getScale(), percent / 100.0f);
  const Picture scaled = capture(frame().getBackBuffer());
  const int factor = percent / 100;
  ASSERT_EQ(scaled.width, 720 * factor);
  ASSERT_EQ(scaled.height, 445 * factor);
  ASSERT_TRUE(
      keepPicture(frame(), (std::string("scaled_") + look.name + "_" + std::to_string(percent) + ".png").c_str()));

  const Difference d = compare(unscaled, scaled, factor);
  EXPECT_LE(d.mean, kMeanLimit) << "share over a quarter " << d.overQuarter;
  EXPECT_LE(d.overQuarter, kShareLimit) << "mean " << d.mean;
}

INSTANTIATE_TEST_SUITE_P(Editor, ScaledLooks, testing::Combine(testing::ValuesIn(kLooks), testing::Values(200, 300)),
                         [](const testing::TestParamInfo<std::tuple<Look, int>>& info) {
                           return std::string(std::get<0>(info.param).name) + "At" +
                                  std::to_string(std::get<1>(info.param));
                         });

// What a closed menu or panel leaves behind at a scale that puts view edges
// between pixels (125 %: the display starts at 11.25 pixels): the partly
// redrawn picture must be the one drawn afresh. A redraw or a view clipped
// inside a pixel blends over what the pixel held instead of drawing it as a
// full redraw does, and a faint outline stays: the menu's border, or the
// range bar's edge beside the redrawn display.
struct Transient {
  const char* name;
  std::function<void(InteractionTest&)> open;
};

const Transient kTransients[] = {
    {"TheTitleMenu", openTitleMenu},
    {"TheTypeMenu", [](InteractionTest& t) { t.click(CPoint(150, 80)); }},
    {"TheAboutPanel", [](InteractionTest& t) { t.editor->getTitle()->showAbout(); }},
};

void PrintTo(const Transient& transient, std::ostream* out) { *out << transient.name; }

class ClosedAtAScale : public InteractionTest, public testing::WithParamInterface<std::tuple<Transient, int>> {};

TEST_P(ClosedAtAScale, LeavesThePictureAsAFullRedrawDrawsIt) {
  const auto& [transient, percent] = GetParam();
  editor->close();
  editor->setScalePercent(percent);
  openEditor();
  ASSERT_EQ(frame().getScale(), percent / 100.0f);
  const Picture before = capture(frame().getBackBuffer());
  transient.open(*this);
  settle();
  ASSERT_FALSE(capture(frame().getBackBuffer()).pixels == before.pixels) << "nothing opened";
  CKeyCode escape;
  escape.virt = kVirtKeyEscape;
  frame().keyDown(escape);
  settle();
  ASSERT_EQ(frame().getModalView(), nullptr) << "Escape closes it";
  const Picture partly = capture(frame().getBackBuffer());
  frame().setDirty(true);
  const Picture afresh = capture(frame().getBackBuffer());
  ASSERT_EQ(partly.pixels.size(), afresh.pixels.size());
  int differing = 0, worst = 0, worstX = -1, worstY = -1;
  for (int y = 0; y < afresh.height; ++y)
    for (int x = 0; x < afresh.width; ++x) {
      const CColor a = partly.at(x, y), b = afresh.at(x, y);
      const int d = std::max({std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
      if (d == 0) continue;
      ++differing;
      if (d > worst) worst = d, worstX = x, worstY = y;
    }
  EXPECT_EQ(differing, 0) << "pixels left from the closed view; the worst differs by " << worst << " at " << worstX
                          << "," << worstY;
}

std::string closedName(const testing::TestParamInfo<ClosedAtAScale::ParamType>& info) {
  return std::string(std::get<0>(info.param).name) + "At" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Editor, ClosedAtAScale,
                         testing::Combine(testing::ValuesIn(kTransients), testing::Values(100, 125, 150, 175, 250)),
                         closedName);

class EditorSize : public InteractionTest {
 public:
  void SetUp() override { InteractionTest::SetUp(); }

  // What effEditGetRect gives the host, as "W x H".
  std::string hostRect(vst2Effect* effect) {
    AEffect* e = effect->getAeffect();
    ERect* rect = nullptr;
    if (!e->dispatcher(e, effEditGetRect, 0, 0, &rect, 0) || !rect) return "none";
    return std::to_string(rect->right - rect->left) + " x " + std::to_string(rect->bottom - rect->top);
  }
  std::string hostRect() { return hostRect(fx); }

  // The title menu's size entry, then the size `percent` in the menu it opens.
  void chooseSize(int percent) {
    openTitleMenu(*this);
    COptionMenu* menu = editor->getTitle()->getOpenMenu();
    ASSERT_NE(menu, nullptr);
    const int last = menu->getNbEntries() - 1;
    ASSERT_EQ(std::string(menu->getEntry(last)), brEQTitle::editorSizeEntry(frame().getScale() * 100 + 0.5f));
    click(centreOf(menu->getEntryRect(last)));
    COptionMenu* sizes = editor->getTitle()->getOpenMenu();
    ASSERT_NE(sizes, nullptr) << "the sizes open in a second menu";
    ASSERT_EQ(sizes->getNbEntries(), static_cast<int>(std::size(guiEditor::kScaleSteps)));
    const int at =
        static_cast<int>(std::find(std::begin(guiEditor::kScaleSteps), std::end(guiEditor::kScaleSteps), percent) -
                         std::begin(guiEditor::kScaleSteps));
    click(centreOf(sizes->getEntryRect(at)));
    EXPECT_EQ(editor->getTitle()->getOpenMenu(), nullptr);
  }

  CMessageBox* messageBox() {
    CView* modal = frame().getModalView();
    return modal && modal->isTypeOf("CMessageBox") ? static_cast<CMessageBox*>(modal) : nullptr;
  }

  OwnConfig config;
};

TEST_F(EditorSize, AHostThatCanResizeIsAskedAtTheNextIdleAndTheWindowFollows) {
  EditorHost::canSizeWindow = true;
  EXPECT_EQ(hostRect(), "720 x 445");
  chooseSize(150);
  EXPECT_EQ(loadEditorScalePercent(), 150) << "remembered for the user at once";
  // Nothing changes inside the menu's event: the host may close the editor
  // when asked.
  EXPECT_EQ(frame().getScale(), 1.0f);
  EXPECT_TRUE(EditorHost::sizeRequests.empty());

  settle();
  ASSERT_EQ(EditorHost::sizeRequests.size(), 1u);
  const SizeRequest& r = EditorHost::sizeRequests[0];
  EXPECT_EQ(r.width, 1080);
  EXPECT_EQ(r.height, 668);
  EXPECT_EQ(r.reportedWidth, 1080) << "effEditGetRect already tells the new size while the host resizes";
  EXPECT_EQ(r.reportedHeight, 668);
  EXPECT_FALSE(r.underLock);
  EXPECT_EQ(frame().getScale(), 1.5f);
  EXPECT_EQ(frame().getPixelWidth(), 1080);
  EXPECT_EQ(frame().getBackBuffer().getHeight(), 668);
  EXPECT_EQ(hostRect(), "1080 x 668");
  EXPECT_EQ(messageBox(), nullptr);

  // The same size again asks nothing.
  chooseSize(150);
  settle();
  EXPECT_EQ(EditorHost::sizeRequests.size(), 1u);

  // Another instance opens at the user's size.
  vst2Effect* other = createEffectInstance(&EditorHost::callback);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(hostRect(other), "1080 x 668");
  ASSERT_TRUE(other->getEQEditor()->openOffscreen());
  EXPECT_EQ(other->getEQEditor()->getFrame()->getScale(), 1.5f);
  delete other;
}

// A host that cannot resize, and one that says it can but refuses: the
// window keeps its size, the editor says when the new one comes, and the next
// opening has it.
TEST_F(EditorSize, WithoutTheHostsResizeTheNewSizeComesWithTheNextOpening) {
  for (const bool saysItCan : {false, true}) {
    SCOPED_TRACE(saysItCan ? "refused" : "cannot");
    EditorHost::canSizeWindow = saysItCan;
    EditorHost::acceptsSize = false;
    EditorHost::sizeRequests.clear();
    editor->close();
    editor->setScalePercent(100);
    openEditor();

    chooseSize(200);
    settle();
    EXPECT_EQ(EditorHost::sizeRequests.size(), saysItCan ? 1u : 0u);
    EXPECT_EQ(frame().getScale(), 1.0f);
    EXPECT_EQ(hostRect(), "720 x 445") << "the open window's size";
    CMessageBox* box = messageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_NE(box->getText().find("200 %"), std::string::npos) << box->getText();
    EXPECT_NE(box->getText().find("when it is opened again"), std::string::npos) << box->getText();

    editor->close();
    EXPECT_EQ(hostRect(), "1440 x 890");
    openEditor();
    EXPECT_EQ(frame().getScale(), 2.0f);
    EXPECT_EQ(frame().getPixelHeight(), 890);
  }
}

TEST_F(EditorSize, TheSizeMenuMarksThePresentSize) {
  openTitleMenu(*this);
  COptionMenu* menu = editor->getTitle()->getOpenMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(std::string(menu->getEntry(menu->getNbEntries() - 1)), "Editor size: 100 %...");
  click(centreOf(menu->getEntryRect(menu->getNbEntries() - 1)));
  COptionMenu* sizes = editor->getTitle()->getOpenMenu();
  ASSERT_NE(sizes, nullptr);
  std::vector<std::string> texts;
  for (int i = 0; i < sizes->getNbEntries(); ++i) texts.push_back(sizes->getEntry(i));
  EXPECT_EQ(texts,
            (std::vector<std::string>{"100 %  (current)", "125 %", "150 %", "175 %", "200 %", "250 %", "300 %"}));
  ASSERT_TRUE(keepPicture(frame(), "size_menu.png"));
  // Closed without a choice: nothing is stored or asked.
  click(CPoint(600, 100));
  settle();
  EXPECT_EQ(editor->getTitle()->getOpenMenu(), nullptr);
  EXPECT_EQ(loadEditorScalePercent(), 0);
  EXPECT_FALSE(editor->isScaleChangePending());
}

TEST_F(EditorSize, TheFrameMapsItsPixelsBackToViewCoordinates) {
  EXPECT_EQ(frame().windowToFrame(CPoint(301, 77)), CPoint(301, 77));
  ASSERT_TRUE(frame().setScale(1.25f));
  EXPECT_EQ(frame().getPixelWidth(), 900);
  EXPECT_EQ(frame().getPixelHeight(), 557);  // 556.25, rounded up
  EXPECT_EQ(frame().windowToFrame(CPoint(500, 250)), CPoint(400, 200));
  // Out of range, or not a number: nothing changes.
  for (float bad : {0.0f, -2.0f, 0.1f, 5.0f, std::nanf("")}) {
    EXPECT_FALSE(frame().setScale(bad)) << bad;
    EXPECT_EQ(frame().getScale(), 1.25f);
  }
  // A press at the pixels of the peak band's handle selects that band.
  const CPoint h = handle(kPeakBand);
  frame().mouseDown(frame().windowToFrame(CPoint(h.x * 1.25f, h.y * 1.25f)), kLButton);
  frame().mouseUp(frame().windowToFrame(CPoint(h.x * 1.25f, h.y * 1.25f)), kLButton);
  EXPECT_TRUE(view(kPeakBand).selected);
}

// What the user stored, else the desktop's, else 100 %; a damaged setting
// counts as none.
TEST(EditorScaleSettings, StoredTextsAndDesktopSettings) {
  OwnConfig config;
  EXPECT_EQ(loadEditorScalePercent(), 0) << "missing";
  const struct {
    std::string text;
    int stored;
  } kFiles[] = {
      {"scale=150\n", 150},
      {"# Tonalith editor settings\r\nother=3\r\nscale=175\r\n", 175},
      {"scale=110\n", 110},  // stored, but no size the editor offers
      {"scale=abc\n", 0},
      {"scale=-150\n", 0},
      {"scale=\n", 0},
      {"scale=99999999\n", 0},
      {std::string("scale=2\0000\n", 11), 0},
      {"\x89PNG\r\n\x1a\n", 0},
      {"", 0},
  };
  for (const auto& f : kFiles) {
    config.write(f.text);
    EXPECT_EQ(loadEditorScalePercent(), f.stored) << f.text;
  }
  // A folder in the file's place, and a file too large to be settings.
  fs::remove(config.folder() / "Editor");
  fs::create_directory(config.folder() / "Editor");
  EXPECT_EQ(loadEditorScalePercent(), 0);
  EXPECT_FALSE(storeEditorScalePercent(150)) << "a folder is not replaced";
  fs::remove(config.folder() / "Editor");
  config.write("scale=150\n" + std::string(5000, '#'));
  EXPECT_EQ(loadEditorScalePercent(), 0);

  // Stored whole, with nothing left beside it.
  EXPECT_TRUE(storeEditorScalePercent(250));
  EXPECT_EQ(loadEditorScalePercent(), 250);
  EXPECT_FALSE(storeEditorScalePercent(5));
  EXPECT_EQ(loadEditorScalePercent(), 250);
  int files = 0;
  for (const auto& entry : fs::directory_iterator(config.folder())) {
    ++files;
    EXPECT_EQ(entry.path().filename(), "Editor");
  }
  EXPECT_EQ(files, 1);

  // Desktop percents become the nearest size offered.
  const int kNearest[][2] = {{0, 100},   {-5, 100},  {90, 100},  {112, 100}, {113, 125},
                             {160, 150}, {163, 175}, {240, 250}, {1000, 300}};
  for (const auto& n : kNearest) EXPECT_EQ(guiEditor::nearestScaleStep(n[0]), n[1]) << n[0];
}

TEST(EditorScaleSettings, AStoredSizeOpensEveryNewWindowUnlessTheEditorChoseItsOwn) {
  OwnConfig config;
  vst2Effect* fx = createEffectInstance(&EditorHost::callback);
  ASSERT_NE(fx, nullptr);
  brEQeditor* editor = fx->getEQEditor();
  for (const auto& [text, percent] :
       std::vector<std::pair<std::string, int>>{{"scale=175\n", 175}, {"scale=110\n", 100}, {"scale=lots\n", 100}}) {
    config.write(text);
    ASSERT_TRUE(editor->openOffscreen());
    EXPECT_EQ(editor->getFrame()->getScale(), percent / 100.0f) << text;
    editor->close();
  }
  config.write("scale=300\n");
  editor->setScalePercent(125);
  ASSERT_TRUE(editor->openOffscreen());
  EXPECT_EQ(editor->getFrame()->getScale(), 1.25f);
  editor->close();
  delete fx;
}

}  // namespace
