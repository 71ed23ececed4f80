// SPDX-License-Identifier: Apache-2.0
// What the search of a whole run cannot see: a directory it cannot read or
// pass through, an entry it cannot examine, a path too long for the
// program's buffers, a name the system would read as another file. Each is
// reported with the system's reason, counted as skipped in the summary, and
// the run goes on; "no file matches" is said only when nothing was there,
// naming a directory of the pattern that is not there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "convert.h"
#include "hardening_support.h"
#include "test_files.h"
#include "xgen.h"

namespace {

namespace fs = std::filesystem;
using hardening::SummaryWithoutSamples;
using hardening::WithoutLocations;
using hardening::YState;
using Samples = std::vector<int32_t>;

const bool kWindows = fs::path::preferred_separator == '\\';

// Takes every permission away from `directory` for the test's length;
// skips the test where that does not stop this process (the super user,
// Windows).
class Locked {
 public:
  explicit Locked(fs::path directory) : directory_(std::move(directory)) {}
  ~Locked() {
    std::error_code ignored;
    fs::permissions(directory_, fs::perms::owner_all, ignored);
  }
  bool Lock(std::string* whyNot) {
    if (!testfs::PermissionsEnforced(whyNot)) return false;
    fs::permissions(directory_, fs::perms::none);
    return true;
  }

 private:
  fs::path directory_;
};

struct SearchCase {
  const char* name;
  std::vector<std::string> xfiles;  // good X-files
  const char* pattern;
  // What the search cannot see, made under the run's directory (the test
  // ends as skipped where the platform cannot make it), and what that needs.
  enum class Needs { kNothing, kSymlink, kPermissions, kLongPaths } needs;
  std::function<void(const fs::path& root)> prepare;
  std::vector<std::string> locked;  // directories whose permissions are taken away
  std::vector<std::string> messages;
  std::vector<std::pair<std::string, std::string>> converted;  // X-file, its Y file
  size_t skipped;
};

std::string LongDirectory() {
  std::string path = "x";
  for (int i = 0; i < 6; ++i) path += "/" + std::string(45, 'd');
  return path;
}

const std::vector<SearchCase>& Cases() {
  static const std::vector<SearchCase> cases = {
      {"a link that leads nowhere among the matches",
       {"x/X1"},
       "x/X*",
       SearchCase::Needs::kSymlink,
       [](const fs::path& root) {
         std::string whyNot;
         TESTFS_REQUIRE_SET_UP(testfs::MakeSymlink("nowhere", root / "x/X2", &whyNot), whyNot);
       },
       {},
       {"quorvale: WARNING: x/X2 cannot be examined, file skipped (No such file or directory)"},
       {{"x/X1", "y/Y1"}},
       1},
      {"links that loop or lead nowhere, and one to a directory",
       {"x/X1"},
       "x/X*",
       SearchCase::Needs::kSymlink,
       [](const fs::path& root) {
         const fs::path x = root / "x";
         std::string whyNot;
         const bool made = testfs::MakeSymlink("Xloop", x / "Xloop", &whyNot) &&
                           testfs::MakeSymlink("Xping", x / "Xpong", &whyNot) &&
                           testfs::MakeSymlink("Xpong", x / "Xping", &whyNot) &&
                           testfs::MakeSymlink(".", x / "Xhere", &whyNot, true) &&
                           testfs::MakeSymlink("missing", x / "Xdangling", &whyNot);
         TESTFS_REQUIRE_SET_UP(made, whyNot);
       },
       {},
       {"quorvale: WARNING: x/Xdangling cannot be examined, file skipped (No such file or "
        "directory)",
        "quorvale: WARNING: x/Xloop cannot be examined, file skipped (Too many levels of symbolic "
        "links)",
        "quorvale: WARNING: x/Xping cannot be examined, file skipped (Too many levels of symbolic "
        "links)",
        "quorvale: WARNING: x/Xpong cannot be examined, file skipped (Too many levels of symbolic "
        "links)"},
       {{"x/X1", "y/Y1"}},
       4},
      {"nothing but a link that leads nowhere: no \"no file matches\"",
       {},
       "x/X*",
       SearchCase::Needs::kSymlink,
       [](const fs::path& root) {
         fs::create_directory(root / "x");
         std::string whyNot;
         TESTFS_REQUIRE_SET_UP(testfs::MakeSymlink("nowhere", root / "x/X2", &whyNot), whyNot);
       },
       {},
       {"quorvale: WARNING: x/X2 cannot be examined, file skipped (No such file or directory)"},
       {},
       1},
      {"a directory of the pattern's path that cannot be read",
       {"x/b/X1"},
       "x/b/X*",
       SearchCase::Needs::kPermissions,
       [](const fs::path&) {},
       {"x/b"},
       {"quorvale: WARNING: directory x/b cannot be read, its matches skipped (Permission "
        "denied)"},
       {},
       1},
      {"a directory of the pattern's path that cannot be passed through",
       {"x/b/c/X1"},
       "x/b/c/X*",
       SearchCase::Needs::kPermissions,
       [](const fs::path&) {},
       {"x/b"},
       {"quorvale: WARNING: directory x/b/c cannot be read, its matches skipped (Permission "
        "denied)"},
       {},
       1},
      {"one directory of several that cannot be read",
       {"x/a/X1", "x/b/X2", "x/c/X3"},
       "x/*/X*",
       SearchCase::Needs::kPermissions,
       [](const fs::path&) {},
       {"x/b"},
       {"quorvale: WARNING: directory x/b cannot be read, its matches skipped (Permission "
        "denied)"},
       {{"x/a/X1", "y/Y1"}, {"x/c/X3", "y/Y3"}},
       1},
      // A directory of the pattern that is not there is named, with the
      // system's reason; the patterns separate with a backslash, which the messages
      // show as given.
      {"a pattern whose directory does not exist",
       {},
       "nodir\\X*",
       SearchCase::Needs::kNothing,
       [](const fs::path&) {},
       {},
       {"quorvale: WARNING: no file matches the pattern nodir\\X*: its directory nodir does not "
        "exist (No such file or directory)"},
       {},
       0},
      {"a missing directory before a wildcard part",
       {"x/X1"},
       "x\\nodir\\*\\X*",
       SearchCase::Needs::kNothing,
       [](const fs::path&) {},
       {},
       {"quorvale: WARNING: no file matches the pattern x\\nodir\\*\\X*: its directory x/nodir "
        "does not exist (No such file or directory)"},
       {},
       0},
      {"a file where the pattern has a directory",
       {"x/X1"},
       "x\\X1\\X*",
       SearchCase::Needs::kNothing,
       [](const fs::path&) {},
       {},
       {"quorvale: WARNING: no file matches the pattern x\\X1\\X*: its directory x/X1 is not a "
        "directory (Not a directory)"},
       {},
       0},
      {"a match whose path is too long",
       {"x/X1", LongDirectory() + "/X2"},
       "x/*/*/*/*/*/*/X*",
       SearchCase::Needs::kLongPaths,
       [](const fs::path&) {},
       {},
       {"quorvale: WARNING: path longer than 259 characters, file skipped: " + LongDirectory() +
        "/X2"},
       {},
       1},
  };
  return cases;
}

class SearchCannotSee : public testing::TestWithParam<SearchCase> {};

TEST_P(SearchCannotSee, ReportsAndCountsIt) {
  const SearchCase& c = GetParam();
  std::string whyNot;
  if (c.needs == SearchCase::Needs::kPermissions && !testfs::PermissionsEnforced(&whyNot)) {
    GTEST_SKIP() << whyNot;
  }
  if (c.needs == SearchCase::Needs::kLongPaths && !testfs::LongPathsReachable(&whyNot)) {
    GTEST_SKIP() << whyNot;
  }
  testfs::TempDir dir;
  fs::create_directory(dir.path() / "y");
  auto [samples, xbytes] = hardening::WriteNoiseXFiles(dir, c.xfiles, 300, 30, false);
  c.prepare(dir.path());
  if (IsSkipped() || HasFatalFailure()) return;
  std::vector<std::unique_ptr<Locked>> locks;
  for (const std::string& directory : c.locked) {
    locks.push_back(std::make_unique<Locked>(dir.path() / directory));
    ASSERT_TRUE(locks.back()->Lock(&whyNot)) << whyNot;
  }

  const testfs::RunResult run =
      testfs::RunProgram(QUORVALE_BIN, {"-i", c.pattern, "-o", "y"}, dir.path().string());
  locks.clear();

  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(WithoutLocations(run.err), testfs::Native(c.messages)) << run.err;
  EXPECT_NE(run.out.find(SummaryWithoutSamples(c.converted.size(), c.skipped)), std::string::npos)
      << run.out;
  for (const auto& [x, y] : c.converted) {
    hardening::ExpectY(dir / y, YState::kFinished, xbytes[x], samples[x]);
  }
}

INSTANTIATE_TEST_SUITE_P(SearchOutcomes, SearchCannotSee, testing::ValuesIn(Cases()),
                         testfs::RowNamer());

// The long "\\?\" form of `path` on Windows, which the system takes
// literally (a trailing dot or space, a device name), else `path` itself.
fs::path Literal(const fs::path& path) {
  if (!kWindows) return path;
  return fs::path(L"\\\\?\\" + fs::absolute(path).wstring());
}

// Names that Windows' path calls would read as another file (a trailing dot
// or space, a device name) are refused there with a warning and counted,
// never read as the other file; elsewhere they are names like any other.
TEST(SearchOutcomes, NamesWindowsWouldReadAsAnother) {
  testfs::TempDir dir;
  fs::create_directory(dir.path() / "x");
  fs::create_directory(dir.path() / "y");
  const std::vector<std::string> names = {"NUL", "X1", "X1.", "X2 ", "aux.X3"};
  // The names are removed the way they were made: the plain calls would
  // reach other files or devices.
  struct RemoveLiterally {
    fs::path x;
    std::vector<std::string> names;
    ~RemoveLiterally() {
      std::error_code ignored;
      for (const std::string& name : names) fs::remove(Literal(x / name), ignored);
    }
  } removeLiterally{dir.path() / "x", names};
  std::map<std::string, Samples> samples;
  std::map<std::string, std::vector<uint8_t>> xbytes;
  uint64_t seed = 40;
  for (const std::string& name : names) {
    samples[name] = XgenMakeSignal(XgenSignal::kNoise, 300, ++seed);
    xbytes[name] = hardening::MakeXFile(samples[name], 'M');
    std::ofstream out(Literal(dir.path() / "x" / name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(xbytes[name].data()),
              static_cast<std::streamsize>(xbytes[name].size()));
    ASSERT_TRUE(out.good()) << "cannot make x/" << name;
  }

  const testfs::RunResult run =
      testfs::RunProgram(QUORVALE_BIN, {"-i", "x/*", "-o", "y"}, dir.path().string());

  EXPECT_EQ(run.exitCode, 0);
  if (kWindows) {
    std::vector<std::string> expected;
    for (const char* name : {"NUL", "X1.", "X2 ", "aux.X3"}) {
      expected.push_back("quorvale: WARNING: x\\" + std::string(name) +
                         " names a device or ends in a dot or a space, which this system would "
                         "read as another file; skipped");
    }
    EXPECT_EQ(WithoutLocations(run.err), expected) << run.err;
    EXPECT_NE(run.out.find(SummaryWithoutSamples(1, 4)), std::string::npos) << run.out;
    hardening::ExpectY(dir / "y/Y1", YState::kFinished, xbytes["X1"], samples["X1"]);
  } else {
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find(SummaryWithoutSamples(5, 0)), std::string::npos) << run.out;
    for (const std::string& name : names) {
      const std::string y = "y/Y" + name.substr(1);
      hardening::ExpectY(dir / y, YState::kFinished, xbytes[name], samples[name]);
    }
  }
}

}  // namespace
