// The editor as the effect knows it: how it is made and what it is told.
// This is the only header of editor/ that core/ includes; the editor itself
// reaches the effect through brEffectInterface alone.
#pragma once

#include <cstdint>

class AEffEditor;
class AudioEffect;
class brEffectInterface;
class brEQeditor;

// Makes the editor of `effect`, which it reaches through `access` (the same
// object), and registers it with the effect, which owns and deletes it from
// then on.
void createEditor(AudioEffect* effect, brEffectInterface* access);

// An effect's editor as the editor createEditor made; null for none or for
// an editor of another kind.
brEQeditor* findEQEditor(AEffEditor* editor);

// What the effect tells its editor: one parameter changed, or any of them may
// have (a program, a chunk, a resume). Any thread, even under the effect's
// locks: the editor only queues them. Nothing happens for a null editor.
void notifyParameterChanged(brEQeditor* editor, int32_t index, float value);
void notifyAllParametersChanged(brEQeditor* editor);
