// Font descriptions and the standard fonts. A font of size n measures n pixels
// (the em height), whatever the screen resolution. "Arial" is resolved by
// fontconfig, normally to Liberation Sans, whose metrics match it.
#pragma once

enum CFontStyle : int {
  kNormalFace = 0,
  kBoldFace = 1,
  kItalicFace = 2,
};

struct CFontDesc {
  const char* family = "Arial";
  float size = 12.0f;
  int style = kNormalFace;

  constexpr bool operator==(const CFontDesc& other) const {
    return size == other.size && style == other.style && sameFamily(family, other.family);
  }

 private:
  static constexpr bool sameFamily(const char* a, const char* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    while (*a && *a == *b) {
      ++a;
      ++b;
    }
    return *a == *b;
  }
};

using CFontRef = const CFontDesc*;

// The standard fonts, constant-initialised (no start-up code runs for them).
inline constexpr CFontDesc kStandardFontVeryBig{"Arial", 18.0f, kNormalFace};
inline constexpr CFontDesc kStandardFontBig{"Arial", 14.0f, kNormalFace};
inline constexpr CFontDesc kStandardFontNormal{"Arial", 12.0f, kNormalFace};
inline constexpr CFontDesc kStandardFontSmall{"Arial", 11.0f, kNormalFace};
inline constexpr CFontDesc kStandardFontSmaller{"Arial", 10.0f, kNormalFace};
inline constexpr CFontDesc kStandardFontVerySmall{"Arial", 9.0f, kNormalFace};

inline constexpr CFontRef kNormalFontVeryBig = &kStandardFontVeryBig;      // 18
inline constexpr CFontRef kNormalFontBig = &kStandardFontBig;              // 14
inline constexpr CFontRef kNormalFont = &kStandardFontNormal;              // 12
inline constexpr CFontRef kNormalFontSmall = &kStandardFontSmall;          // 11
inline constexpr CFontRef kNormalFontSmaller = &kStandardFontSmaller;      // 10
inline constexpr CFontRef kNormalFontVerySmall = &kStandardFontVerySmall;  // 9
