/*
 * Owns a heap copy of a C string, taking a null source as empty text; each copy and assignment
 * allocates its own array, which the destructor frees.
 */
#include "core/brString.h"

#include <cstring>

char* brString::duplicate(const char* source, size_t* lengthOut) {
  if (!source) source = "";
  size_t n = strlen(source);
  char* copy = new char[n + 1];
  // One byte more than the length, to bring the terminator along.
  memcpy(copy, source, n + 1);
  *lengthOut = n;
  return copy;
}

brString::brString(const char* source) { text = duplicate(source, &size); }

brString::brString(const brString& other) { text = duplicate(other.text, &size); }

brString& brString::operator=(const brString& other) {
  if (this != &other) *this = other.text;
  return *this;
}

brString& brString::operator=(const char* source) {
  // Duplicate before releasing: the new text may point into the old one.
  size_t n = 0;
  char* copy = duplicate(source, &n);
  delete[] text;
  text = copy;
  size = n;
  return *this;
}

brString::~brString() { delete[] text; }
