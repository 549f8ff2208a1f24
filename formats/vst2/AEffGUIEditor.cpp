/*
 * Translates the host's editor calls into toolkit calls: the scaled size becomes an ERect, and key
 * events become a CKeyCode handed to the owned editor. Window size requests travel the other way,
 * through the effect's callHost. Construction registers the object with the effect, whose
 * destructor deletes it, so an instance given an effect must come from new.
 */
#include "formats/vst2/AEffGUIEditor.h"

namespace {

constexpr VstInt32 kVstModifierShift = 1;
constexpr VstInt32 kVstModifierAlternate = 2;
constexpr VstInt32 kVstModifierControl = 8;

}  // namespace

AEffGUIEditor::AEffGUIEditor(AudioEffect* effect, guiEditor* editor) : AEffEditor(effect), editor(editor) {
  if (effect) effect->setEditor(this);
}

AEffGUIEditor::~AEffGUIEditor() { delete editor; }

// The host receives a pointer, not a copy, so the rectangle lives in a member; the next call
// overwrites it.
bool AEffGUIEditor::getRect(ERect** result) {
  if (!result) return false;
  const CRect r = editor->getScaledRect();
  scaledRect = ERect{static_cast<VstInt16>(r.top), static_cast<VstInt16>(r.left), static_cast<VstInt16>(r.bottom),
                     static_cast<VstInt16>(r.right)};
  *result = &scaledRect;
  return true;
}

// The toolkit's virtual key numbers are the host's.
CKeyCode AEffGUIEditor::keyFromHost(VstInt32 character, VstInt32 virtualKey, VstInt32 modifier) {
  CKeyCode key;
  key.character = character > 0 ? static_cast<uint32_t>(character) : 0;
  key.virt = virtualKey;
  // Some hosts send the control keys as their ASCII character alone.
  if (virtualKey == kVirtKeyNone) {
    switch (key.character) {
      case 8:
        key.virt = kVirtKeyBack;
        break;
      case 13:
        key.virt = kVirtKeyReturn;
        break;
      case 27:
        key.virt = kVirtKeyEscape;
        break;
      case 127:
        key.virt = kVirtKeyDelete;
        break;
      default:
        break;
    }
    // The character is dropped once a key is recognised: 13 alone becomes kVirtKeyReturn with
    // character 0, so it does not also count as text.
    if (key.virt != kVirtKeyNone) key.character = 0;
  }
  if (modifier & kVstModifierShift) key.modifiers |= kShift;
  if (modifier & kVstModifierAlternate) key.modifiers |= kAlt;
  if (modifier & kVstModifierControl) key.modifiers |= kControl;
  return key;
}

bool AEffGUIEditor::onKeyDown(VstInt32 character, VstInt32 virtualKey, VstInt32 modifier) {
  return editor->onKeyDown(keyFromHost(character, virtualKey, modifier));
}

bool AEffGUIEditor::onKeyUp(VstInt32 character, VstInt32 virtualKey, VstInt32 modifier) {
  return editor->onKeyUp(keyFromHost(character, virtualKey, modifier));
}

// A host may answer -1 for a plain no, so only 1 counts as yes.
bool AEffGUIEditor::canResizeWindow() {
  return effect && effect->callHost(audioMasterCanDo, 0, 0, const_cast<char*>("sizeWindow")) == 1;
}

// The width travels as the call's index and the height as its value.
bool AEffGUIEditor::resizeWindow(int width, int height) {
  return effect && effect->callHost(audioMasterSizeWindow, width, height) != 0;
}
