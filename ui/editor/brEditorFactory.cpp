#include "ui/editor/brEditorFactory.h"

#include "ui/editor/brEQeditor.h"

brEQeditor* createEditor(AudioEffect* effect, brEffectInterface* access) {
  auto* editor = new brEQeditor(effect, access);
  if (effect) effect->setEditor(editor);
  return editor;
}

brEQeditor* findEQEditor(AEffEditor* editor) { return dynamic_cast<brEQeditor*>(editor); }
