// The VST 2.4 editor glue: an AEffEditor that answers the host's editor calls
// with a toolkit editor (guiEditor) it owns. It registers itself with the
// effect, which owns it from then on and deletes it (and so the editor) with
// itself.
//
//   effEditGetRect    the editor's scaled size as an ERect;
//   effEditOpen/Close/Idle and isOpen, passed on;
//   effEditKeyDown/Up the host's character, virtual key and modifier bits
//                     (1 Shift, 2 Alt, 4 Command, 8 Control) as a CKeyCode.
//
// It also asks the host for a new window size, for the effect's editor host:
// where the host says it can (canDo "sizeWindow"), with
// audioMasterSizeWindow.
#pragma once

#include "formats/vst2/AudioEffect.h"
#include "toolkit/guiEditor.h"

class AEffGUIEditor final : public AEffEditor {
 public:
  // Takes `editor` (not null); `effect` may be null (no host to ask).
  AEffGUIEditor(AudioEffect* effect, guiEditor* editor);
  // Deletes the editor, and with it a frame that is still open.
  ~AEffGUIEditor() override;

  bool getRect(ERect** rect) override;
  bool open(void* parentWindow) override { return editor->open(parentWindow); }
  void close() override { editor->close(); }
  bool isOpen() const override { return editor->isOpen(); }
  void idle() override { editor->idle(); }
  bool onKeyDown(VstInt32 character, VstInt32 virtualKey, VstInt32 modifier) override;
  bool onKeyUp(VstInt32 character, VstInt32 virtualKey, VstInt32 modifier) override;

  // The host's window, asked through audioMaster calls.
  bool canResizeWindow();
  bool resizeWindow(int width, int height);

  guiEditor* getEditor() const { return editor; }

  // What the host's key call means to the toolkit.
  static CKeyCode keyFromHost(VstInt32 character, VstInt32 virtualKey, VstInt32 modifier);

 private:
  guiEditor* editor;
  ERect scaledRect{};
};
