// The editor's settings of the user: a small text file "Editor" beside the
// stored Init preset (see osConfigFiles.h), lines of "key=value". Today one
// key, "scale", the editor's size in percent.
#pragma once

#include <string>

// The stored scale in percent; 0 when the file is missing or damaged (no
// "scale" line, not a whole number, out of 25..1000, or not a small text).
int loadEditorScalePercent();

// Writes the file anew with `percent` (atomically: the previous file stays on
// any failure). False for a percent outside 25..1000 or a failed write.
bool storeEditorScalePercent(int percent);

std::string editorSettingsPath();
