#include "os/brString.h"

#include <cstring>

char* brString::duplicate(const char* source, size_t* lengthOut) {
  if (!source) source = "";
  size_t n = strlen(source);
  char* copy = new char[n + 1];
  memcpy(copy, source, n + 1);
  *lengthOut = n;
  return copy;
}

brString::brString(const char* source) {
  text = duplicate(source, &size);
  room = size;
}

brString::brString(const brString& other) {
  text = duplicate(other.text, &size);
  room = size;
}

brString& brString::operator=(const brString& other) {
  if (this != &other) *this = other.text;
  return *this;
}

brString& brString::operator=(const char* source) {
  if (!source) source = "";
  const size_t length = strlen(source);
  if (length <= room) {
    // memmove: the new text may lie inside the old one.
    memmove(text, source, length + 1);
    size = length;
    return *this;
  }
  // Duplicate before releasing: the new text may point into the old one.
  size_t n = 0;
  char* copy = duplicate(source, &n);
  delete[] text;
  text = copy;
  size = n;
  room = n;
  return *this;
}

brString::~brString() { delete[] text; }

void brCopyText(char* destination, const char* source, int capacity) {
  if (!destination || capacity <= 0) return;
  if (!source) source = "";
  const size_t n = strnlen(source, static_cast<size_t>(capacity - 1));
  memcpy(destination, source, n);
  destination[n] = 0;
}
