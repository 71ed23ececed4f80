// SPDX-License-Identifier: Apache-2.0
// The text side of the wildcard search and the identity set, checked with
// the rules of every platform on whichever one runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kelvast.h"
#include "kelvast_internal.h"

namespace {

TEST(FindMatchTest, NamesAgainstOnePart) {
  struct Case {
    const char* part;
    const char* name;
    bool match;      // case-sensitive (POSIX)
    bool foldMatch;  // letters in either case (Windows)
  };
  const Case cases[] = {
      {"X*", "X0001", true, true},
      {"X*", "X", true, true},
      {"X*", "x0001", false, true},
      {"*", "", true, true},
      {"*1", "X0001", true, true},
      {"*1", "X0012", false, false},
      {"X?1", "XA1", true, true},
      {"X?1", "X1", false, false},
      {"X**0*", "X1020", true, true},
      {"*a*b", "xaxxb", true, true},
      {"*a*b", "xaxxbc", false, false},
      {"[ab]1", "b1", true, true},
      {"[ab]1", "B1", false, true},
      {"[!b]1", "b1", false, false},
      {"[^b]1", "c1", true, true},
      {"[a-c]", "b", true, true},
      {"[a-c]", "d", false, false},
      {"[A-C]", "b", false, true},
      {"[]x]", "]", true, true},
      {"[!]]", "]", false, false},
      {"[a-]", "-", true, true},
      {"X[", "X[", true, true},  // no closing ']': the '[' is itself
      {"X[1", "X1", false, false},
      // Hidden names: only a leading '.' in the part matches their '.'.
      {"*", ".hidden", false, false},
      {"?hidden", ".hidden", false, false},
      {"[.]hidden", ".hidden", false, false},
      {".h*", ".hidden", true, true},
      // UTF-8 names compare byte by byte; '?' takes one byte.
      {"X\xc3\xa9*",
       "X\xc3\xa9"
       "1",
       true, true},
      {"X??1",
       "X\xc3\xa9"
       "1",
       true, true},
      {"X\xc3\x89*",
       "X\xc3\xa9"
       "1",
       false, false},  // only ASCII letters fold
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindMatchName(c.part, c.name, false), c.match) << c.part << " / " << c.name;
    EXPECT_EQ(FindMatchName(c.part, c.name, true), c.foldMatch) << c.part << " / " << c.name;
  }
}

// The matcher as it was before it went linear: recursive on each '*', with
// the same elements. Kept here only as the reference the new one must agree
// with on every name.
namespace reference {

unsigned char Byte(char c, bool foldCase) {
  if (foldCase && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return static_cast<unsigned char>(c);
}

bool MatchBracket(const char* p, char c, bool foldCase, const char** end, bool* matched) {
  const char* q = p + 1;
  const bool negate = *q == '!' || *q == '^';
  if (negate) ++q;
  bool found = false;
  const unsigned char value = Byte(c, foldCase);
  for (bool first = true; *q != '\0' && (first || *q != ']'); first = false) {
    const char low = *q++;
    char high = low;
    if (*q == '-' && q[1] != ']' && q[1] != '\0') {
      high = q[1];
      q += 2;
    }
    if (Byte(low, foldCase) <= value && value <= Byte(high, foldCase)) found = true;
  }
  if (*q != ']') return false;
  *end = q + 1;
  *matched = found != negate;
  return true;
}

bool Match(const char* p, const char* name, bool foldCase) {
  for (; *p != '\0'; ++p, ++name) {
    if (*p == '*') {
      while (p[1] == '*') ++p;
      if (p[1] == '\0') return true;
      for (const char* rest = name; *rest != '\0'; ++rest) {
        if (Match(p + 1, rest, foldCase)) return true;
      }
      return false;
    }
    if (*name == '\0') return false;
    if (*p == '?') continue;
    if (*p == '[') {
      const char* end = nullptr;
      bool matched = false;
      if (MatchBracket(p, *name, foldCase, &end, &matched)) {
        if (!matched) return false;
        p = end - 1;
        continue;
      }
    }
    if (Byte(*p, foldCase) != Byte(*name, foldCase)) return false;
  }
  return *name == '\0';
}

bool MatchName(const std::string& part, const char* name, bool foldCase) {
  if (name[0] == '.' && part[0] != '.') return false;
  return Match(part.c_str(), name, foldCase);
}

}  // namespace reference

// Random short patterns and names over a small alphabet that holds every
// element (stars, '?', brackets with '!', '^', '-' and ']', dots, both
// cases, UTF-8 bytes), half of the names made from the pattern so that
// matches are common, compared with the recursive matcher.
TEST(FindMatchTest, AgreesWithTheRecursiveMatcher) {
  const std::string patternBytes = "aAbB.*?[]!^-\xc3";
  const std::string nameBytes = "aAbBc.[]!-\xc3\xa9";
  std::mt19937 random(11);
  auto pick = [&random](const std::string& from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
  };
  int matches = 0;
  int misses = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string part;
    const int partLength = static_cast<int>(random() % 9);
    for (int k = 0; k < partLength; ++k) part += pick(patternBytes);
    std::string name;
    if (i % 2 == 0) {
      const int nameLength = static_cast<int>(random() % 9);
      for (int k = 0; k < nameLength; ++k) name += pick(nameBytes);
    } else {
      // The pattern with its wildcards and brackets' bytes replaced by
      // name bytes, sometimes by none or by two.
      for (const char c : part) {
        const unsigned roll = random() % 8;
        if (roll == 0) continue;
        if (c == '*' || c == '?' || c == '[' || c == ']' || roll == 1)
          name += pick(nameBytes);
        else
          name += c;
        if (roll == 2) name += pick(nameBytes);
      }
    }
    for (const bool fold : {false, true}) {
      const bool expected = reference::MatchName(part, name.c_str(), fold);
      ASSERT_EQ(FindMatchName(part, name.c_str(), fold), expected)
          << "part \"" << part << "\" name \"" << name << "\" fold " << fold;
      ++(expected ? matches : misses);
    }
  }
  // The table is only worth its cases when both answers are common.
  EXPECT_GT(matches, 10000);
  EXPECT_GT(misses, 10000);
}

// Ten stars against a 120-byte name that almost matches: the recursive
// matcher tried every way to place the stars (days); the answer now comes
// at once. The answers are checked, the time is measured in bench/.
TEST(FindMatchTest, ManyStarsAgainstALongName) {
  std::string part;
  for (int i = 0; i < 10; ++i) part += "*a";
  const std::string fails = part + "b";
  const std::string almost(120, 'a');
  for (const bool fold : {false, true}) {
    EXPECT_FALSE(FindMatchName(fails, almost.c_str(), fold));
    EXPECT_TRUE(FindMatchName(fails, (almost + "b").c_str(), fold));
    EXPECT_TRUE(FindMatchName(part + "[!b]", almost.c_str(), fold));
    EXPECT_FALSE(FindMatchName(part + "?" + part + "b", almost.c_str(), fold));
  }
}

TEST(FindMatchTest, PatternRootAndParts) {
  struct Case {
    const char* pattern;
    bool driveRoots;
    std::string root;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"xdata\\X*", false, "", {"xdata", "X*"}},
      {"a//b/./X*", false, "", {"a", "b", ".", "X*"}},
      {"/data/X*", false, "/", {"data", "X*"}},
      {"\\data\\X*", false, "/", {"data", "X*"}},
      {"\\\\srv\\share\\X*", false, "/", {"srv", "share", "X*"}},
      {"D:X*", false, "", {"D:X*"}},  // no drives on POSIX: a name
      {"D:X*", true, "D:", {"X*"}},
      {"D:\\data/X*", true, "D:/", {"data", "X*"}},
      {"\\\\srv\\share\\d\\X*", true, "//srv/share/", {"d", "X*"}},
      {"//srv/share", true, "//srv/share/", {}},
      {"\\data\\X*", true, "/", {"data", "X*"}},
      {"xdata/", true, "", {"xdata"}},
      {"", false, "", {}},
  };
  for (const Case& c : cases) {
    const FindPattern split =
        FindSplitPattern(c.pattern, FindRules{false, c.driveRoots, false}, '/');
    EXPECT_EQ(split.root, c.root) << c.pattern;
    EXPECT_EQ(split.parts, c.parts) << c.pattern;
  }
}

TEST(FindMatchTest, NamesThatWindowsReadsAsAnother) {
  for (const char* name : {"X1.", "X2 ", "X3. ", "...", "CON", "con", "Nul.txt", "aux.X1", "COM1",
                           "lpt9.dat", "PRN ", "CONIN$", "conout$.x", "NUL .x"}) {
    EXPECT_TRUE(FindNameIsUnsafe(name)) << name;
  }
  for (const char* name : {"X1", ".", "..", ".hidden", "X1.dat", "CONSOLE", "COM0", "COM10", "LPT",
                           "xNUL", "nul1", "a.CON"}) {
    EXPECT_FALSE(FindNameIsUnsafe(name)) << name;
  }
}

}  // namespace
