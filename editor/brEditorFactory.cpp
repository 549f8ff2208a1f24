/*
 * Attaches a new editor to the effect and forwards the effect's change notices to the editor's
 * queue, ignoring null editors.
 */
#include "editor/brEditorFactory.h"

#include "editor/brEQeditor.h"

void createEditor(AudioEffect* effect, brEffectInterface* access) {
  // Without an effect, none is made.
  if (effect) effect->setEditor(new brEQeditor(effect, access));
}

brEQeditor* findEQEditor(AEffEditor* editor) { return dynamic_cast<brEQeditor*>(editor); }

void notifyParameterChanged(brEQeditor* editor, int32_t index, float value) {
  if (editor) editor->setParameter(index, value);
}

void notifyAllParametersChanged(brEQeditor* editor) {
  if (editor) editor->updateAllControls();
}
