// Owned, never-null text with its length. Assigning a text that fits the
// storage already held reuses it, so renaming in place never allocates.
#pragma once

#include <cstddef>

class brString {
 public:
  brString() : brString(nullptr) {}
  brString(const char* text);  // null gives the empty text
  brString(const brString& other);
  brString& operator=(const brString& other);
  brString& operator=(const char* text);
  ~brString();

  const char* c_str() const { return text; }
  size_t length() const { return size; }
  bool empty() const { return size == 0; }

 private:
  static char* duplicate(const char* text, size_t* lengthOut);

  char* text;
  size_t size;
  size_t room;  // characters the storage holds, without the terminator
};

// Copies as much of `source` (null: empty) as fits into `destination` of
// `capacity` bytes, always terminated; a null destination or no room is left alone.
void brCopyText(char* destination, const char* source, int capacity);
