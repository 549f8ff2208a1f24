/*
 * Hands the host one fixed rectangle and mirrors the window's state into kParamEditorOpen, set
 * after the base class has opened and cleared before it closes.
 */
#include "editor/brEQeditor.h"

#include "core/brEQ.h"

brEQeditor::brEQeditor(brEQ* effect) : AEffEditor(effect), eq(effect) {}

bool brEQeditor::getRect(ERect** r) {
  if (!r) return false;
  *r = &rect;
  return true;
}

bool brEQeditor::open(void* parentWindow) {
  AEffEditor::open(parentWindow);
  eq->setParameter(kParamEditorOpen, 1.0f);
  return true;
}

void brEQeditor::close() {
  eq->setParameter(kParamEditorOpen, 0.0f);
  AEffEditor::close();
}

void brEQeditor::setParameter(int /*index*/, float /*value*/) {}

void brEQeditor::updateAllControls() {}
