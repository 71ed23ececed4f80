// SPDX-License-Identifier: Apache-2.0
// Path texts and the wildcard search.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kelvast.h"
#include "test_files.h"

namespace {

using testfs::Native;

TEST(PathTest, CopyUsesTheNativeSeparatorAndRefusesOverlongTexts) {
  char buffer[kPathBufferSize];
  EXPECT_EQ(PathCopy(buffer, "ydata\\sub/"), 0);
  EXPECT_EQ(buffer, Native("ydata/sub/"));

  const std::string longest(kPathMaxLength, 'a');
  EXPECT_EQ(PathCopy(buffer, longest.c_str()), 0);
  EXPECT_EQ(std::string(buffer), longest);

  const std::string tooLong(kPathMaxLength + 1, 'a');
  EXPECT_NE(PathCopy(buffer, tooLong.c_str()), 0);
  EXPECT_STREQ(buffer, "");
}

TEST(PathTest, SeparatorAtTheEnd) {
  EXPECT_NE(PathEndsWithSeparator("ydata\\"), 0);
  EXPECT_NE(PathEndsWithSeparator("ydata/"), 0);
  EXPECT_EQ(PathEndsWithSeparator("ydata"), 0);
  EXPECT_EQ(PathEndsWithSeparator(""), 0);

  char buffer[kPathBufferSize] = "ydata";
  EXPECT_EQ(PathAppendSeparator(buffer), 0);
  EXPECT_EQ(buffer, Native("ydata/"));

  // The separator must fit with the NUL: 258 characters take one, 259 do not.
  std::string text(kPathMaxLength - 1, 'd');
  PathCopy(buffer, text.c_str());
  EXPECT_EQ(PathAppendSeparator(buffer), 0);
  EXPECT_EQ(std::strlen(buffer), kPathMaxLength);
  EXPECT_NE(PathAppendSeparator(buffer), 0);
  EXPECT_EQ(std::strlen(buffer), kPathMaxLength);
}

TEST(PathTest, FileNamePartAfterEitherSeparator) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"xdata/X0001", "X0001"},
      {"xdata\\X0001", "X0001"},
      {"a\\b/c", "c"},
      {"X0001", "X0001"},
      {"dir/", ""},
  };
  for (const Case& c : cases) {
    char destination[kPathBufferSize];
    PathGetFileName(destination, c.path);
    EXPECT_STREQ(destination, c.name) << c.path;
    EXPECT_STREQ(PathFileNamePart(c.path), c.name) << c.path;
  }
}

class FindTest : public ::testing::Test {
 protected:
  std::vector<std::string> FindAll(const std::string& pattern) {
    std::vector<std::string> found;
    int32_t handle = 0;
    char buffer[kPathBufferSize];
    while (FileFindNext(&handle, pattern.c_str(), buffer, 0) != 0) found.emplace_back(buffer);
    EXPECT_EQ(handle, 0) << "search state released after the last match";
    return found;
  }
  void Touch(const std::string& relative) {
    std::filesystem::create_directories(testfs::Utf8Path(dir_ / relative).parent_path());
    testfs::WriteText(dir_ / relative, "x");
  }
  testfs::TempDir dir_;
};

TEST_F(FindTest, SortedRegularFilesOnly) {
  Touch("xdata/X0003");
  Touch("xdata/X0001");
  Touch("xdata/X0002");
  Touch("xdata/Z0001");
  std::filesystem::create_directories(dir_.path() / "xdata/Xdir");
  std::string whyNot;
  // A link to a file counts; one that loops onto itself cannot be examined:
  // it is reported, counted and passed over.
  const bool links = testfs::MakeSymlink("Xloop", dir_.path() / "xdata/Xloop", &whyNot) &&
                     testfs::MakeSymlink("X0001", dir_.path() / "xdata/Xlink", &whyNot);

  const std::string base = dir_.path().string();
  std::vector<std::string> expected = {base + "/xdata/X0001", base + "/xdata/X0002",
                                       base + "/xdata/X0003"};
  if (links) expected.push_back(base + "/xdata/Xlink");
  const uint32_t skippedBefore = FileFindSkipped();
  testing::internal::CaptureStderr();
  EXPECT_EQ(FindAll(base + "/xdata/X*"), testfs::Native(expected));
  const std::string err = testing::internal::GetCapturedStderr();
  TESTFS_REQUIRE_SET_UP(links, "the files were found; the links were not tried: " + whyNot);
  EXPECT_EQ(FileFindSkipped() - skippedBefore, 1u);
  EXPECT_NE(err.find(Native(base + "/xdata/Xloop") + " cannot be examined, file skipped"),
            std::string::npos)
      << err;
}

TEST_F(FindTest, BackslashesAndWildcardsInDirectoryParts) {
  Touch("a1/X1");
  Touch("a2/X2");
  Touch("b1/X3");
  const std::string base = dir_.path().string();
  EXPECT_EQ(FindAll(base + "\\a?\\X*"), Native({base + "/a1/X1", base + "/a2/X2"}));
  EXPECT_EQ(FindAll(base + "/[ab]1/X[13]"), Native({base + "/a1/X1", base + "/b1/X3"}));
  EXPECT_EQ(FindAll(base + "/[!b]?/X[^1]"), std::vector<std::string>{Native(base + "/a2/X2")});
}

// Names are UTF-8 on every platform, in the pattern and in the matches.
TEST_F(FindTest, NonAsciiNames) {
  const std::string dir = "d\xc3\xa4t\xc3\xa4";             // "dätä"
  const std::string first = dir + "/X\xc3\xa9" + "1";       // "Xé1"
  const std::string second = dir + "/X\xe2\x82\xac" + "2";  // "X€2"
  Touch(first);
  Touch(second);
  const std::string base = dir_.path().string();
  const std::vector<std::string> expected = Native({base + "/" + first, base + "/" + second});
  EXPECT_EQ(FindAll(base + "/d*/X*"), expected);
  EXPECT_EQ(FindAll(base + "/" + dir + "/X\xe2\x82\xac*"), std::vector<std::string>{expected[1]});
}

// One order everywhere: each directory's entries in byte order, the
// directories walked depth first. Sorting whole paths would put "a-b/X1"
// and "a.b/X1" before "a/X1" ('-' and '.' sort before '/').
TEST_F(FindTest, EachLevelSortedAndWalkedDepthFirst) {
  for (const char* file : {"a.b/X1", "a-b/X1", "a/X1", "a/c/X2", "a/b/X2", "a-b/a/X2", "B/X1"}) {
    Touch(file);
  }
  const std::string base = dir_.path().string();
  EXPECT_EQ(FindAll(base + "/*/X1"),
            Native({base + "/B/X1", base + "/a/X1", base + "/a-b/X1", base + "/a.b/X1"}));
  EXPECT_EQ(FindAll(base + "/*/*/X*"),
            Native({base + "/a/b/X2", base + "/a/c/X2", base + "/a-b/a/X2"}));
}

// Matches come one at a time: a directory is listed when the walk enters
// it, so a file made in one already listed is not delivered, one made in a
// directory still ahead is.
TEST_F(FindTest, NoMatchAndDirectoriesListedWhenEntered) {
  EXPECT_TRUE(FindAll(dir_ / "nothing*").empty());

  Touch("a/X1");
  Touch("b/X1");
  const std::string pattern = dir_ / "*/X*";
  int32_t handle = 0;
  char buffer[kPathBufferSize];
  ASSERT_NE(FileFindNext(&handle, pattern.c_str(), buffer, 0), 0);
  EXPECT_EQ(buffer, Native(dir_ / "a/X1"));
  Touch("a/X2");
  Touch("b/X2");
  std::vector<std::string> rest;
  while (FileFindNext(&handle, pattern.c_str(), buffer, 0) != 0) rest.emplace_back(buffer);
  EXPECT_EQ(rest, Native({dir_ / "b/X1", dir_ / "b/X2"}));
}

// FileFindReaches tells whether an entry of a directory would be a
// candidate of the search: its name matches the last part, and the
// directory, whatever path names it, is one the directory parts lead to.
TEST_F(FindTest, ReachesByDirectoryAndName) {
  Touch("x/X1");
  Touch("y/X1");
  Touch("z/X1");
  std::string whyNot;
  const bool linked = testfs::MakeSymlink(Native(dir_ / "x"), dir_ / "to-x", &whyNot);
  const std::string pattern = dir_ / "[xz]/X*";
  int32_t handle = 0;
  char buffer[kPathBufferSize];
  ASSERT_NE(FileFindNext(&handle, pattern.c_str(), buffer, 0), 0);
  const std::string x = dir_ / "x/";
  EXPECT_NE(FileFindReaches(handle, x.c_str(), "X9"), 0) << "not there yet, but a candidate";
  EXPECT_NE(FileFindReaches(handle, (dir_ / "z").c_str(), "X1"), 0);
  EXPECT_EQ(FileFindReaches(handle, (dir_ / "y").c_str(), "X1"), 0) << "a directory not walked";
  EXPECT_EQ(FileFindReaches(handle, x.c_str(), "Y1"), 0) << "a name the pattern does not take";
  EXPECT_EQ(FileFindReaches(handle, (dir_ / "none").c_str(), "X1"), 0);
  if (linked) {
    EXPECT_NE(FileFindReaches(handle, (dir_ / "to-x").c_str(), "X1"), 0) << "a link";
  }
  while (FileFindNext(&handle, pattern.c_str(), buffer, 0) != 0) {
  }
  EXPECT_EQ(FileFindReaches(handle, x.c_str(), "X1"), 0) << "the search has ended";
  if (!linked) GTEST_SKIP() << "the rest was tried; the link was not: " << whyNot;
}

TEST_F(FindTest, OverlongMatchIsSkipped) {
  // Build a path of more than 259 characters from nested directories.
  std::string relative;
  while (dir_.path().string().size() + relative.size() < 300)
    relative += std::string(50, 'd') + "/";
  Touch(relative + "X1");
  Touch("X2");
  const std::string base = dir_.path().string();
  testing::internal::CaptureStderr();
  const auto found = FindAll(base + "/*X*");
  const auto deep = FindAll(base + "/" + relative + "X*");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(found, std::vector<std::string>{Native(base + "/X2")});
  EXPECT_TRUE(deep.empty());
  std::string whyNot;
  if (!testfs::LongPathsReachable(&whyNot)) GTEST_SKIP() << whyNot;
  EXPECT_NE(err.find("X1"), std::string::npos) << err;
}

// A new file is made only where no name exists; a temporary goes beside its
// file, under a hidden name of its own, and takes the file's name by a
// rename that replaces it.
TEST(NewFileTest, ExclusiveCreationTemporariesAndReplacingRenames) {
  testfs::TempDir dir;
  const std::string taken = dir / "taken";
  testfs::WriteText(taken, "mine");
  int nameTaken = 0;
  EXPECT_EQ(FileCreateNew(taken.c_str(), &nameTaken), nullptr);
  EXPECT_EQ(nameTaken, 1);
  EXPECT_EQ(testfs::ReadText(taken), "mine");
  EXPECT_EQ(FileCreateNew((dir / "no-dir/new").c_str(), &nameTaken), nullptr);
  EXPECT_EQ(nameTaken, 0);

  char first[kPathBufferSize];
  char second[kPathBufferSize];
  FILE* a = FileCreateTemporaryBeside(taken.c_str(), first, sizeof first);
  FILE* b = FileCreateTemporaryBeside(taken.c_str(), second, sizeof second);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_STRNE(first, second);
  const std::string name = PathFileNamePart(first);
  EXPECT_EQ(std::string(first, std::strlen(first) - name.size()), dir / "");
  EXPECT_EQ(name.rfind(".taken.", 0), 0u) << name;
  EXPECT_EQ(name.size(), std::strlen(".taken.12345678.tmp")) << name;
  EXPECT_GE(std::fputs("new", a), 0);
  EXPECT_EQ(std::fclose(a), 0);
  EXPECT_EQ(std::fclose(b), 0);
  EXPECT_EQ(FileRenameReplacing(first, taken.c_str()), 0);
  EXPECT_EQ(testfs::ReadText(taken), "new");
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_EQ(FileRenameReplacing(first, taken.c_str()), -1);
  EXPECT_EQ(std::remove(second), 0);

  char small[16];
  EXPECT_EQ(FileCreateTemporaryBeside(taken.c_str(), small, sizeof small), nullptr);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);

  std::string whyNot;
  const std::string dangling = dir / "dangling";
  TESTFS_REQUIRE_SET_UP(testfs::MakeSymlink("missing", dangling, &whyNot),
                        "the files were tried; the dangling link was not: " + whyNot);
  EXPECT_EQ(FileCreateNew(dangling.c_str(), &nameTaken), nullptr);
  EXPECT_EQ(nameTaken, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

}  // namespace
