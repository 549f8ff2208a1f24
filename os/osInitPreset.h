// The stored Init preset: one program record in a file of the user's
// configuration directory, $XDG_CONFIG_HOME/Brenmark/Tonalith/Init
// (~/.config/Brenmark/Tonalith/Init by default). On Windows it is the binary
// value "Init" under HKEY_CURRENT_USER\Software\Brenmark\Tonalith (the key
// TONALITH_REGISTRY_KEY names instead, for tests).
#pragma once

#include <string>

// Fills buffer (size bytes) and returns size when a stored preset of exactly
// that size exists; otherwise 0.
int loadInitPreset(unsigned char* buffer, int size);

// Replaces the stored preset atomically (temporary file, flush, rename; one
// registry value write on Windows);
// on any failure the previous preset stays as it was. False on failure (the
// editor tells the user).
bool storeInitPreset(const unsigned char* data, int size);

// Where the preset lives (for tests and messages).
std::string initPresetPath();
