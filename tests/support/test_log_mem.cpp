// SPDX-License-Identifier: Apache-2.0
// Message lines, message context and the memory bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvast.h"

namespace {

std::string CaptureBoth(void (*action)(), std::string* err) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  action();
  *err = testing::internal::GetCapturedStderr();
  return testing::internal::GetCapturedStdout();
}

TEST(LogTest, LineLayoutByClass) {
  LibStartup(0, 0, 1);
  LibSetProgram(3, "quorvale");
  std::string err;
  const std::string out = CaptureBoth(
      [] {
        int32_t status = 0;
        LogMessage(0, 0, 0, kMsgProgress, 0, "/src/driver/driver.cpp", 10, &status, "%s\n",
                   "notice");
        status = 3;
        LogMessage(0, 0, 0, kMsgFatal, 1000, "/src/convert/convert.cpp", 42, &status,
                   "FATAL ERROR: TagGetTag failed from %s", "xdata/X1");
        LogSetContext("xdata/X2", "XBlock", 7);
        status = 0;
        LogMessage(0, 0, 0, kMsgWarning, 0, "steim_decode.cpp", 5, &status,
                   "Steim block contains %hu samples not correct %hu", uint16_t{1}, uint16_t{2});
        LogClearContext();
      },
      &err);
  EXPECT_EQ(out, "notice\n");
  EXPECT_EQ(err,
            "quorvale: FATAL ERROR: TagGetTag failed from xdata/X1 [convert.cpp:42, status 3, "
            "severity 1000]\n"
            "quorvale: Steim block contains 1 samples not correct 2 (xdata/X2, XBlock 7) "
            "[steim_decode.cpp:5]\n");
}

TEST(LogTest, MaskedClassesAreDropped) {
  LibStartup(0, 0, 1);
  const uint32_t saved = MessageMask;
  MessageMask = kMsgFatal;
  std::string err;
  const std::string out = CaptureBoth(
      [] {
        LogMessage(0, 0, 0, kMsgProgress, 0, "a.cpp", 1, nullptr, "progress");
        LogMessage(0, 0, 0, kMsgWarning, 0, "a.cpp", 2, nullptr, "warning");
      },
      &err);
  MessageMask = saved;
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
}

TEST(LogEscapeTest, ControlCharactersAndBytesThatAreNotUtf8) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"X1\nquorvale: WARNING: forged", "X1\\nquorvale: WARNING: forged"},
      {"a\rb\tc", "a\\rb\\tc"},
      {"\x1b[31mred", "\\x1B[31mred"},
      {"\x01\x1f\x7f", "\\x01\\x1F\\x7F"},
      {"C:\\xdata\\X1", "C:\\xdata\\X1"},  // a backslash stays: Windows paths
      {" ~!", " ~!"},
      // Valid UTF-8 passes: two, three and four bytes.
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {"\xe5\x9c\xb0\xe9\x9c\x87", "\xe5\x9c\xb0\xe9\x9c\x87"},
      {"\xf0\x9f\x8c\x8b", "\xf0\x9f\x8c\x8b"},
      {"\xef\xbf\xbf\xf4\x8f\xbf\xbf", "\xef\xbf\xbf\xf4\x8f\xbf\xbf"},  // U+FFFF, U+10FFFF
      // U+0085 and U+009B are control characters too.
      {"a\xc2\x85"
       "b\xc2\x9b",
       "a\\xC2\\x85b\\xC2\\x9B"},
      {"\xc2\xa0", "\xc2\xa0"},
      // Not UTF-8: a Latin-1 byte, a stray continuation byte, bytes never used.
      {"X\xe9", "X\\xE9"},
      {"\x80"
       "a",
       "\\x80a"},
      {"\xc0\xc1\xf5\xff", "\\xC0\\xC1\\xF5\\xFF"},
      // Overlong forms, a surrogate, a value past U+10FFFF.
      {"\xc0\xaf", "\\xC0\\xAF"},
      {"\xe0\x80\xaf", "\\xE0\\x80\\xAF"},
      {"\xf0\x80\x80\xaf", "\\xF0\\x80\\x80\\xAF"},
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      // Truncated sequences, at the end and before other text.
      {"\xe5\x9c", "\\xE5\\x9C"},
      {"\xe5\x9c"
       "a\xf0\x9f\x8c\n",
       "\\xE5\\x9Ca\\xF0\\x9F\\x8C\\n"},
      {"\xc3", "\\xC3"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LogEscapedText(c.text), c.shown) << c.shown;
}

// A name as a JSON string for a report: JSON's own escapes, valid UTF-8 as it
// is, each byte that is not UTF-8 as the lone surrogate \udcHH.
TEST(LogTest, JsonStringKeepsEveryByte) {
  struct Case {
    const char* text;
    const char* json;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"xdata/X1", "\"xdata/X1\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"X1\nquorvale: WARNING\t\r\x1b[31m\x7f",
       "\"X1\\nquorvale: WARNING\\t\\u000d\\u001b[31m\\u007f\""},
      {"\xc3\xa9\xe5\x9c\xb0\xf0\x9f\x8c\x8d", "\"\xc3\xa9\xe5\x9c\xb0\xf0\x9f\x8c\x8d\""},
      {"X\xe9\xc0\xaf\xed\xa0\x80", "\"X\\udce9\\udcc0\\udcaf\\udced\\udca0\\udc80\""},
  };
  for (const Case& c : cases) EXPECT_EQ(LogJsonString(c.text), c.json) << c.json;
}

// A name holding a newline or an escape sequence stays inside its message's
// line, on stdout and stderr, in the text and in the context, and when the
// message waits in a capture.
TEST(LogTest, NamesCannotStartALineOfTheirOwn) {
  LibStartup(0, 0, 1);
  LibSetProgram(3, "quorvale");
  std::string err;
  const std::string out = CaptureBoth(
      [] {
        const char* name = "xdata/X1\nquorvale: WARNING: forged\x1b[2K";
        LogMessage(0, 0, 0, kMsgProgress, 0, "driver.cpp", 1, nullptr, "Decompressing %s into %s\n",
                   name, "ydata/Y1");
        LogSetContext(name, "XBlock", 2);
        LogMessage(0, 0, 0, kMsgWarning, 0, "steim.cpp", 3, nullptr, "bad %s", name);
        LogClearContext();
        LogCapture capture;
        LogCaptureTo(&capture);
        LogMessage(0, 0, 0, kMsgProgress, 0, "driver.cpp", 4, nullptr, "held %s", name);
        LogCaptureTo(nullptr);
        LogReplay(&capture);
      },
      &err);
  EXPECT_EQ(out,
            "Decompressing xdata/X1\\nquorvale: WARNING: forged\\x1B[2K into ydata/Y1\n"
            "held xdata/X1\\nquorvale: WARNING: forged\\x1B[2K\n");
  EXPECT_EQ(err,
            "quorvale: bad xdata/X1\\nquorvale: WARNING: forged\\x1B[2K "
            "(xdata/X1\\nquorvale: WARNING: forged\\x1B[2K, XBlock 2) [steim.cpp:3]\n");
}

TEST(MemTest, BoundsFromStartup) {
  LibStartup(10000, 5000, 1);
  const size_t before = MemBytesInUse();
  void* a = MemAllocHugeMem(4096, __LINE__, __FILE__);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 64, 0u);
  EXPECT_EQ(MemAllocHugeMem(5001, __LINE__, __FILE__), nullptr) << "larger than one block may be";
  void* b = MemAllocHugeMem(4096, __LINE__, __FILE__);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(MemAllocHugeMem(4096, __LINE__, __FILE__), nullptr) << "budget used up";
  MemFreeHugeMem(a);
  void* c = MemAllocHugeMem(4096, __LINE__, __FILE__);
  EXPECT_NE(c, nullptr) << "a released block returns to the budget";
  MemFreeHugeMem(b);
  MemFreeHugeMem(c);
  MemFreeHugeMem(nullptr);
  EXPECT_EQ(MemBytesInUse(), before);
  LibStartup(0, 0, 1);
}

TEST(SwapTest, ReversesBytes) {
  uint16_t us = 0x1234;
  SwapUShort(&us);
  EXPECT_EQ(us, 0x3412);
  int16_t s = static_cast<int16_t>(0xFF01);
  SwapShort(&s);
  EXPECT_EQ(s, 0x01FF);
  uint32_t ul = 0x12345678u;
  SwapULong(&ul);
  EXPECT_EQ(ul, 0x78563412u);
  int32_t l = static_cast<int32_t>(0x80000001u);
  SwapLong(&l);
  EXPECT_EQ(l, 0x01000080);
}

}  // namespace
