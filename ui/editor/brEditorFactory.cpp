/*
 * Lets callers make and find the editor through forward declarations alone.
 */
#include "ui/editor/brEditorFactory.h"

#include "ui/editor/brEQeditor.h"

brEQeditor* createEditor(brEffectInterface* access) { return new brEQeditor(access); }

brEQeditor* findEQEditor(guiEditor* editor) { return dynamic_cast<brEQeditor*>(editor); }
