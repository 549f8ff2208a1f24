// Pictures of what a test drew, for a person to look at. They are written
// only when TONALITH_TEST_PICTURES names a folder, never into the working
// folder; otherwise keeping one succeeds without writing anything.
#pragma once

#include <cstdlib>
#include <string>

// The file a picture goes to, or "" when nobody asked for pictures.
inline std::string picturePath(const char* name) {
  const char* folder = std::getenv("TONALITH_TEST_PICTURES");
  if (!folder || !*folder) return std::string();
  return std::string(folder) + "/" + name;
}

// Anything with saveToPNG(const char*): an offscreen image or a frame.
template <class Picture>
bool keepPicture(Picture& picture, const char* name) {
  const std::string path = picturePath(name);
  return path.empty() || picture.saveToPNG(path.c_str());
}
