// The parts of the VST3 test host that need no plug-in: the memory stream a
// plug-in reads and writes its state through, the interface ids' byte order,
// and the UTF-16 texts. These run on Windows too.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/formathosts/vst3Host.h"

namespace {

using namespace formathost;

TEST(Vst3HostParts, MemoryStreamReadsWritesAndSeeksLikeAFile) {
  MemoryStream s;
  char data[] = "abcdef";
  int32_t moved = -1;
  ASSERT_EQ(s.write(data, 6, &moved), vst3::kResultOk);
  EXPECT_EQ(moved, 6);
  int64_t at = -1;
  struct Case {
    int64_t position;
    int32_t origin;
    vst3::Result result;
    int64_t at;
  };
  // Seeks from each origin, and the ones a stream must refuse.
  for (const Case& c : {Case{2, vst3::kSeekSet, vst3::kResultOk, 2}, Case{1, vst3::kSeekCurrent, vst3::kResultOk, 3},
                        Case{-1, vst3::kSeekEnd, vst3::kResultOk, 5},
                        Case{-9, vst3::kSeekSet, vst3::kInvalidArgument, 5}, Case{0, 7, vst3::kInvalidArgument, 5}}) {
    EXPECT_EQ(s.seek(c.position, c.origin, nullptr), c.result) << c.position << " from " << c.origin;
    ASSERT_EQ(s.tell(&at), vst3::kResultOk);
    EXPECT_EQ(at, c.at);
  }
  // A read near the end gets what is left, then nothing.
  char buffer[8] = {};
  ASSERT_EQ(s.read(buffer, 8, &moved), vst3::kResultOk);
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(buffer[0], 'f');
  ASSERT_EQ(s.read(buffer, 8, &moved), vst3::kResultOk);
  EXPECT_EQ(moved, 0);
  // Writing past the end after a seek there fills the gap with zeros.
  ASSERT_EQ(s.seek(8, vst3::kSeekSet, nullptr), vst3::kResultOk);
  ASSERT_EQ(s.write(data, 1, nullptr), vst3::kResultOk);
  ASSERT_EQ(s.bytes().size(), 9u);
  EXPECT_EQ(s.bytes()[6], 0);
  EXPECT_EQ(s.read(nullptr, 4, nullptr), vst3::kInvalidArgument);
  EXPECT_EQ(s.write(data, -1, nullptr), vst3::kInvalidArgument);
}

TEST(Vst3HostParts, InterfaceIdsUseThePlatformsByteOrder) {
  // IComponent is E831FF31-F2D54301-928EBBEE-25697802.
  const auto& id = vst3::IComponent::iid.bytes;
#ifdef _WIN32
  const unsigned char expected[16] = {0x31, 0xFF, 0x31, 0xE8, 0xD5, 0xF2, 0x01, 0x43,
                                      0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
#else
  const unsigned char expected[16] = {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01,
                                      0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
#endif
  EXPECT_EQ(std::memcmp(id, expected, 16), 0);
  EXPECT_FALSE(vst3::IComponent::iid == vst3::IEditController::iid);
  EXPECT_FALSE(vst3::IComponent::iid.matches(nullptr));
}

TEST(Vst3HostParts, TextsSurviveTheTripThroughUtf16) {
  for (const std::string text : {"", "Gain", "Fréquence", "增益", "\xF0\x9D\x84\x9E clef"}) {
    const std::u16string wide = utf8ToUtf16(text);
    EXPECT_EQ(utf16ToUtf8(wide.c_str(), wide.size() + 1), text);
  }
  // A text filling its array has no terminator: the capacity ends it.
  const char16_t full[4] = {u'a', u'b', u'c', u'd'};
  EXPECT_EQ(utf16ToUtf8(full, 4), "abcd");
}

}  // namespace
