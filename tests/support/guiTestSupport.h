// Shared pieces of the toolkit tests: an effect and a listener that write what
// they hear into one log, and an editor that opens a plain frame.
#pragma once

#include "tests/support/testPictures.h"

#include <string>
#include <vector>

#include "toolkit/AEffGUIEditor.h"
#include "toolkit/CControl.h"
#include "toolkit/CControlListener.h"

using EventLog = std::vector<std::string>;

class RecordingEffect : public AudioEffect {
 public:
  explicit RecordingEffect(EventLog& log) : AudioEffect(nullptr, 1, 16), log(log) {}
  void processReplacing(float**, float**, VstInt32) override {}
  bool beginEdit(VstInt32 index) override {
    log.push_back("beginEdit " + std::to_string(index));
    return true;
  }
  bool endEdit(VstInt32 index) override {
    log.push_back("endEdit " + std::to_string(index));
    return true;
  }
  EventLog& log;
};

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

// 720 x 445, like the plug-in's editor; the frame is made in open().
class TestEditor : public AEffGUIEditor {
 public:
  explicit TestEditor(AudioEffect* effect) : AEffGUIEditor(effect) { rect = ERect{0, 0, 445, 720}; }
  bool open(void* parent) override {
    AEffGUIEditor::open(parent);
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
    AEffGUIEditor::close();
  }
};

// An effect with its editor opened offscreen; the effect owns the editor.
struct OffscreenEditor {
  EventLog log;
  RecordingEffect effect{log};
  TestEditor* editor = new TestEditor(&effect);
  RecordingListener listener{log};

  OffscreenEditor() { editor->openOffscreen(); }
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
