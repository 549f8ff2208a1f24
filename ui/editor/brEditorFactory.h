// The editor as a format adapter knows it: how it is made and found. The
// editor itself reaches the effect through brEffectInterface alone, and
// hears of its changes as the effect's brEffectListener.
#pragma once

class AEffEditor;
class AudioEffect;
class brEffectInterface;
class brEQeditor;

// Makes the editor of `effect`, which it reaches through `access`, and
// registers it with the effect (null: with none; the caller owns it then),
// which owns and deletes it from then on. Returns the editor.
brEQeditor* createEditor(AudioEffect* effect, brEffectInterface* access);

// An effect's editor as the editor createEditor made; null for none or for
// an editor of another kind.
brEQeditor* findEQEditor(AEffEditor* editor);
