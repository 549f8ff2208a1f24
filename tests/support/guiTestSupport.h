// Shared pieces of the toolkit tests: an editor that opens a plain frame and
// a listener, both writing what they hear into one log.
#pragma once

#include "tests/support/testPictures.h"

#include <string>
#include <vector>

#include "toolkit/CControl.h"
#include "toolkit/CControlListener.h"
#include "toolkit/guiEditor.h"

using EventLog = std::vector<std::string>;

class RecordingListener : public CControlListener {
 public:
  explicit RecordingListener(EventLog& log) : log(log) {}
  void valueChanged(CControl* control) override {
    log.push_back("valueChanged");
    values.push_back(control->getValue());
  }
  void controlBeginEdit(CControl*) override { log.push_back("controlBeginEdit"); }
  void controlEndEdit(CControl*) override { log.push_back("controlEndEdit"); }
  EventLog& log;
  std::vector<float> values;
};

// 720 x 445, like the plug-in's editor; the frame is made in open(). The
// gesture brackets the frame passes on are logged.
class TestEditor : public guiEditor {
 public:
  explicit TestEditor(EventLog& log) : log(log) { rect = CRect(0, 0, 720, 445); }
  bool open(void* parent) override {
    guiEditor::open(parent);
    frame = makeFrame(CRect(0, 0, 720, 445), parent);
    if (!frame->isOpen()) {
      close();
      return false;
    }
    return true;
  }
  void close() override {
    delete frame;
    frame = nullptr;
    guiEditor::close();
  }
  void beginEdit(int32_t index) override { log.push_back("beginEdit " + std::to_string(index)); }
  void endEdit(int32_t index) override { log.push_back("endEdit " + std::to_string(index)); }

 private:
  EventLog& log;
};

// An editor opened offscreen.
struct OffscreenEditor {
  EventLog log;
  TestEditor* editor = new TestEditor(log);
  RecordingListener listener{log};

  OffscreenEditor() { editor->openOffscreen(); }
  ~OffscreenEditor() { delete editor; }
  OffscreenEditor(const OffscreenEditor&) = delete;
  OffscreenEditor& operator=(const OffscreenEditor&) = delete;
  CFrame& frame() { return *editor->getFrame(); }
};

// A part of an image blown up with square pixels, to look at details (kept
// as keepPicture keeps pictures).
inline bool saveZoomed(const COffscreenImage& image, const CRect& part, int factor, const char* name) {
  const std::string path = picturePath(name);
  if (path.empty()) return true;
  COffscreenImage zoomed(static_cast<int>(part.width()) * factor, static_cast<int>(part.height()) * factor);
  CDrawContext context(zoomed);
  context.drawImage(image,
                    CRect(-part.left * factor, -part.top * factor, (image.getWidth() - part.left) * factor,
                          (image.getHeight() - part.top) * factor),
                    kImageFilterFast);
  return zoomed.saveToPNG(path.c_str());
}
