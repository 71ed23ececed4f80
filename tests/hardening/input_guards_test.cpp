// SPDX-License-Identifier: Apache-2.0
// The guards of a run compare directory entries, the way the file system
// compares names: a Y file takes only the entry of its own name (a rename
// never writes through a link), so no match replaces the Y file another
// match finished, also in another letter case where the system ignores it,
// and the run's own Y files, met by the search, are named and not read back
// as X-files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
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

const bool kWindows = fs::path::preferred_separator == '\\';

struct Outcome {
  std::vector<std::string> messages;
  std::vector<std::pair<std::string, std::string>> converted;  // X-file, its Y file
  size_t skipped;
};

struct GuardCase {
  const char* name;
  std::vector<std::string> xfiles;
  // Made under the run's directory after the X-files; may end the test as
  // skipped where the platform cannot make it.
  std::function<void(const fs::path& root)> prepare;
  const char* pattern;
  const char* output;
  Outcome outcome;
  std::optional<Outcome> windows;  // where Windows differs
};

const std::vector<GuardCase>& Cases() {
  static const std::vector<GuardCase> cases = {
      // The link's entry is replaced; the Y file it led to stays whole.
      {"a link in the output directory to the Y file an earlier match finished",
       {"x/X1", "x/X2"},
       [](const fs::path& root) {
         std::string whyNot;
         TESTFS_REQUIRE_SET_UP(testfs::MakeSymlink("Y1", root / "y/Y2", &whyNot), whyNot);
       },
       "x/X*",
       "y",
       {{}, {{"x/X1", "y/Y1"}, {"x/X2", "y/Y2"}}, 0},
       std::nullopt},
      {"names that differ in letter case only",
       {"d1/Xab", "d2/XAB"},
       [](const fs::path&) {},
       "d?/X*",
       "y",
       {{}, {{"d1/Xab", "y/Yab"}, {"d2/XAB", "y/YAB"}}, 0},
       // One file for both names there.
       Outcome{{"quorvale: WARNING: Y file y/YAB belongs to another X-file of this run, d2/XAB "
                "skipped"},
               {{"d1/Xab", "y/Yab"}},
               1}},
      {"the output directory inside the pattern, entered after its Y file was written",
       {"a/X1"},
       [](const fs::path& root) { fs::create_directory(root / "b"); },
       "*/*",
       "b",
       {{"quorvale: WARNING: b/Y1 is a Y file of this run, file skipped"}, {{"a/X1", "b/Y1"}}, 1},
       std::nullopt},
  };
  return cases;
}

class InputGuards : public testing::TestWithParam<GuardCase> {};

TEST_P(InputGuards, NoMatchReplacesAnothersYFile) {
  const GuardCase& c = GetParam();
  testfs::TempDir dir;
  fs::create_directory(dir.path() / "y");
  auto [samples, xbytes] = hardening::WriteNoiseXFiles(dir, c.xfiles, 300, 50, true);
  c.prepare(dir.path());
  if (IsSkipped() || HasFatalFailure()) return;

  const testfs::RunResult run =
      testfs::RunProgram(QUORVALE_BIN, {"-i", c.pattern, "-o", c.output}, dir.path().string());

  const Outcome& expected = kWindows && c.windows ? *c.windows : c.outcome;
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(WithoutLocations(run.err), testfs::Native(expected.messages)) << run.err;
  EXPECT_NE(run.out.find(SummaryWithoutSamples(expected.converted.size(), expected.skipped)),
            std::string::npos)
      << run.out;
  for (const std::string& x : c.xfiles) EXPECT_EQ(testfs::ReadFile(dir / x), xbytes[x]) << x;
  for (const auto& [x, y] : expected.converted) {
    hardening::ExpectY(dir / y, YState::kFinished, xbytes[x], samples[x]);
  }
}

INSTANTIATE_TEST_SUITE_P(OneRun, InputGuards, testing::ValuesIn(Cases()), testfs::RowNamer());

}  // namespace
