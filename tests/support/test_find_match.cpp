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

TEST(FileIdentitySetTest, HoldsEveryIdentityOnceAcrossVolumesAndMerges) {
  FileIdentitySet set;
  std::vector<FileIdentity> inserted;
  std::mt19937_64 random(7);
  // Enough to pack the recent run several times; indexes in no order, some
  // repeated, most close together and some anywhere in 64 bits, on three
  // volumes.
  for (int i = 0; i < 20000; ++i) {
    const uint64_t index = i % 7 == 0 ? random() & ~uint64_t{1} : (random() % 50000) * 2;
    const FileIdentity identity{random() % 3, index};
    set.Insert(identity);
    inserted.push_back(identity);
  }
  std::sort(inserted.begin(), inserted.end(), [](const FileIdentity& a, const FileIdentity& b) {
    return a.volume != b.volume ? a.volume < b.volume : a.index < b.index;
  });
  inserted.erase(std::unique(inserted.begin(), inserted.end()), inserted.end());
  EXPECT_EQ(set.Size(), inserted.size());
  for (const FileIdentity& identity : inserted) {
    ASSERT_TRUE(set.Contains(identity)) << identity.volume << ":" << identity.index;
    EXPECT_FALSE(set.Contains({identity.volume, identity.index + 1}));  // odd: never inserted
  }
  EXPECT_FALSE(set.Contains({3, inserted.front().index}));  // a volume it has not seen
}

}  // namespace
