// The editor as a format adapter knows it: how it is made and found. The
// editor itself reaches the effect through brEffectInterface alone, and
// hears of its changes as the effect's brEffectListener.
#pragma once

class brEffectInterface;
class brEQeditor;
class guiEditor;

// A new editor that reaches the effect through `access` (which outlives it);
// the caller owns it.
brEQeditor* createEditor(brEffectInterface* access);

// The editor as the editor createEditor made; null for none or for an
// editor of another kind.
brEQeditor* findEQEditor(guiEditor* editor);
