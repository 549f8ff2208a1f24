// Small files of the user's own in the configuration directory,
// $XDG_CONFIG_HOME/Brenmark/Tonalith (~/.config/Brenmark/Tonalith by default;
// on Windows %APPDATA%\Brenmark\Tonalith): the editor's settings, and on
// Linux the stored Init preset.
#pragma once

#include <cstddef>
#include <string>

// The folder; empty when neither XDG_CONFIG_HOME (absolute) nor HOME is set
// (on Windows: TONALITH_CONFIG_DIR, which tests set, else APPDATA).
std::string osConfigFolder();
// The path of file `name` in it; empty without a folder.
std::string osConfigPath(const char* name);

// The whole of file `name` when it is a regular file of at most `maxSize`
// bytes; false otherwise (missing, too large, a FIFO or a folder).
bool osReadConfigFile(const char* name, size_t maxSize, std::string* contents);

// Replaces file `name` atomically (a temporary beside it, flushed, renamed
// over it; the folder is made when missing); on any failure the previous file
// stays as it was.
bool osWriteConfigFile(const char* name, const void* data, size_t size);

// Renames `from` over `to`, replacing an existing file (std::rename does not
// on Windows); false on failure, when `to` is as it was.
bool osReplaceFile(const std::string& from, const std::string& to);
