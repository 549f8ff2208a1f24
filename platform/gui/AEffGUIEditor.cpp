/*
 * Connects a host's editor calls to a frame that a derived class creates and stores in frame. Key
 * events are first turned into a CKeyCode and then handed to the frame, while edit gestures go the
 * other way, to the effect. Calls that need the frame or the effect do nothing, or return false,
 * when it is null.
 */
#include "platform/gui/AEffGUIEditor.h"

namespace {

constexpr VstInt32 kVstModifierShift = 1;
constexpr VstInt32 kVstModifierAlternate = 2;
constexpr VstInt32 kVstModifierControl = 8;

CKeyCode keyFromHost(VstInt32 character, VstInt32 virtualKey, VstInt32 modifier) {
  CKeyCode key;
  key.character = character > 0 ? static_cast<uint32_t>(character) : 0;
  key.virt = virtualKey;
  // Some hosts send the control keys as their ASCII character alone.
  if (virtualKey == kVirtKeyNone) {
    switch (key.character) {
      case 8: key.virt = kVirtKeyBack; break;
      case 13: key.virt = kVirtKeyReturn; break;
      case 27: key.virt = kVirtKeyEscape; break;
      case 127: key.virt = kVirtKeyDelete; break;
      default: break;
    }
    // A control key must not count as typed text as well: character 13 with no virtual key becomes
    // kVirtKeyReturn with character 0.
    if (key.virt != kVirtKeyNone) key.character = 0;
  }
  if (modifier & kVstModifierShift) key.modifiers |= kShift;
  if (modifier & kVstModifierAlternate) key.modifiers |= kAlt;
  if (modifier & kVstModifierControl) key.modifiers |= kControl;
  return key;
}

}  // namespace

AEffGUIEditor::AEffGUIEditor(AudioEffect* effect) : AEffEditor(effect) {
  if (effect) effect->setEditor(this);
}

AEffGUIEditor::~AEffGUIEditor() {
  delete frame;
  frame = nullptr;
}

bool AEffGUIEditor::getRect(ERect** result) {
  // The host gets a pointer to the editor's own rect, so it is valid only while the editor lives.
  if (!result) return false;
  *result = &rect;
  return true;
}

bool AEffGUIEditor::open(void* parentWindow) {
  systemWindow = parentWindow;
  return parentWindow != nullptr;
}

void AEffGUIEditor::close() { systemWindow = nullptr; }

void AEffGUIEditor::idle() {
  if (frame) frame->idle();
}

bool AEffGUIEditor::onKeyDown(VstInt32 character, VstInt32 virtualKey, VstInt32 modifier) {
  return frame && frame->keyDown(keyFromHost(character, virtualKey, modifier));
}

bool AEffGUIEditor::onKeyUp(VstInt32 character, VstInt32 virtualKey, VstInt32 modifier) {
  return frame && frame->keyUp(keyFromHost(character, virtualKey, modifier));
}

bool AEffGUIEditor::saveToPNG(const char* path) { return frame && frame->saveToPNG(path); }

void AEffGUIEditor::beginEdit(VstInt32 index) {
  if (effect) effect->beginEdit(index);
}

void AEffGUIEditor::endEdit(VstInt32 index) {
  if (effect) effect->endEdit(index);
}
