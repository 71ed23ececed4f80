// SPDX-License-Identifier: Apache-2.0
// Outcomes of a whole run through the quorvale program: a pattern that
// matches nothing, an output directory that is empty or cannot take files,
// and matches that share one Y name after an earlier conversion failed or
// completed. Each case checks every line the run prints, its summary, its
// exit code and the Y files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "convert.h"
#include "hardening_support.h"
#include "kelvast_outfile.h"
#include "kelvast_outfile_ops.h"
#include "test_files.h"
#include "xgen.h"

namespace {

namespace fs = std::filesystem;
using hardening::WithoutLocations;
using hardening::YState;
using Samples = std::vector<int32_t>;

const std::string kEcho =
    "quorvale version 1.005 Steim-1 seismic data decompressor, X-files to Y files\n"
    "quorvale version 1.005\n"
    "Steim-1 seismic data decompressor, X-files to Y files\n";

// The lines of a conversion that gets as far as the XBlocks.
std::string Converting(const std::string& xpath, const std::string& ypath) {
  // The paths the program makes use the platform's separator.
  const std::string x = testfs::Native(xpath);
  const std::string y = testfs::Native(ypath);
  return "Decompressing " + x + " into " + y + "\n" + "Reading Y file header from X-file " + x +
         "\n" + "Writting Y file header " + y + "\n" +
         "Decompressing XBlock data and writing decoded data to Y file " + y + "\n";
}

// The run's closing line, with no XBlocks that failed their checks.
std::string Summary(uint32_t converted, uint32_t skipped, uint64_t samples) {
  return ConvertSummaryText(converted, 0, skipped, samples) + "\n";
}

// Standard error's lines without their trailing source position and
// context: those are checked where the messages are made, here it is which
// messages a run gives and in what order.
std::vector<std::string> MessageLines(const std::string& err) {
  std::vector<std::string> lines = WithoutLocations(err);
  for (std::string& line : lines) {
    const size_t at = line.rfind(" (");
    if (at != std::string::npos && line.back() == ')') line.resize(at);
  }
  return lines;
}

enum class XKind {
  kGood,  // converts completely
  kCut,   // ends inside its XBlocks: the Y file stays unfinished
};

struct XFile {
  std::string path;
  XKind kind;
};

TEST(RunOutcomes, EveryLineSummaryAndExitCode) {
  struct Case {
    const char* name;
    std::vector<XFile> xfiles;
    std::vector<std::string> args;
    int exitCode;
    std::string out;  // after the banner and the settings' notice lines
    std::vector<std::string> messages;
    std::map<std::string, std::string> yFiles;  // finished Y file -> the X-file it holds
  };
  const std::vector<Case> cases = {
      {"a pattern that matches nothing",
       {{"x/X1", XKind::kGood}},
       {"-i", "x/Q*", "-o", "y"},
       0,
       "X-FilePathname = x/Q*\nOutputPath = y\n" + Summary(0, 0, 0),
       {"quorvale: WARNING: no file matches the pattern x/Q*"},
       {}},
      {"a directory for a pattern",
       {{"x/X1", XKind::kGood}},
       {"-i", "x", "-o", "y"},
       0,
       "X-FilePathname = x\nOutputPath = y\n" + Summary(0, 0, 0),
       // No separator in the pattern: the suggestion takes the platform's.
       {testfs::Native("quorvale: WARNING: no file matches the pattern x, a directory: give a "
                       "pattern for its files, such as -i \"x/X*\"")},
       {}},
      {"a directory with a backslash for a pattern",
       {{"x/sub/X1", XKind::kGood}},
       {"-i", "x\\sub", "-o", "y"},
       0,
       "X-FilePathname = x\\sub\nOutputPath = y\n" + Summary(0, 0, 0),
       {"quorvale: WARNING: no file matches the pattern x\\sub, a directory: give a pattern for "
        "its files, such as -i \"x\\sub\\X*\""},
       {}},
      {"a directory with its separator for a pattern",
       {{"x/X1", XKind::kGood}},
       {"-i", "x/", "-o", "y"},
       0,
       "X-FilePathname = x/\nOutputPath = y\n" + Summary(0, 0, 0),
       {"quorvale: WARNING: no file matches the pattern x/, a directory: give a pattern for its "
        "files, such as -i \"x/X*\""},
       {}},
      {"an empty output directory",
       {{"x/X1", XKind::kGood}},
       {"-i", "x/X*", "-o", ""},
       1,
       "X-FilePathname = x/X*\nOutputPath = \n",
       {"quorvale: FATAL ERROR: output directory is empty, which would mean the file-system "
        "root; give -o . for the current directory"},
       {}},
      {"a shared Y name after a failed conversion, then after a completed one",
       {{"a/X1", XKind::kCut}, {"b/X1", XKind::kGood}, {"c/X1", XKind::kGood}},
       {"-i", "[abc]/X1", "-o", "y"},
       0,
       "X-FilePathname = [abc]/X1\nOutputPath = y\n" + Converting("a/X1", "y/Y1") +
           Converting("b/X1", "y/Y1") + Summary(1, 2, 700),
       {testfs::Native("quorvale: WARNING: Reading XBlock data failed on a/X1, file skipped"),
        testfs::Native("quorvale: WARNING: Y file y/Y1 belongs to another X-file of this run, "
                       "c/X1 skipped")},
       {{"y/Y1", "b/X1"}}},
      {"a shared Y name after a completed conversion",
       {{"a/X1", XKind::kGood}, {"b/X1", XKind::kCut}},
       {"-i", "[ab]/X1", "-o", "y"},
       0,
       "X-FilePathname = [ab]/X1\nOutputPath = y\n" + Converting("a/X1", "y/Y1") +
           Summary(1, 1, 700),
       {testfs::Native(
           "quorvale: WARNING: Y file y/Y1 belongs to another X-file of this run, b/X1 skipped")},
       {{"y/Y1", "a/X1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testfs::TempDir dir;
    fs::create_directory(dir.path() / "y");
    std::map<std::string, Samples> samples;
    std::map<std::string, std::vector<uint8_t>> xbytes;
    uint64_t seed = 20;
    for (const XFile& x : c.xfiles) {
      fs::create_directories((dir.path() / x.path).parent_path());
      samples[x.path] = XgenMakeSignal(XgenSignal::kNoise, 700, ++seed);
      xbytes[x.path] = hardening::MakeXFile(samples[x.path], 'I');
      if (x.kind == XKind::kCut) xbytes[x.path].resize(xbytes[x.path].size() - 3000);
      testfs::WriteFile(dir / x.path, xbytes[x.path]);
    }

    const testfs::RunResult run = testfs::RunProgram(QUORVALE_BIN, c.args, dir.path().string());

    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, kEcho + c.out);
    EXPECT_EQ(MessageLines(run.err), c.messages) << run.err;
    for (const auto& [x, bytes] : xbytes) EXPECT_EQ(testfs::ReadFile(dir / x), bytes) << x;
    for (const auto& [y, x] : c.yFiles) {
      hardening::ExpectY(dir / y, YState::kFinished, xbytes[x], samples[x]);
    }
    if (c.yFiles.empty()) {
      EXPECT_TRUE(fs::is_empty(dir.path() / "y"));
    }
  }
}

// Names that hold a newline, a carriage return, an escape sequence or a byte
// that is not UTF-8 reach every message escaped: each message stays one line,
// and no name can print a line that looks like one of the program's own.
TEST(RunOutcomes, NamesReachMessagesEscaped) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows file names cannot hold control characters";
#else
  const std::string forged = "quorvale: WARNING: forged";
  const std::string good = "X1\n" + forged + "\x1b[2K";
  const std::string cut = "X2\xe9\r" + forged;
  const std::string goodShown = "X1\\n" + forged + "\\x1B[2K";
  const std::string cutShown = "X2\\xE9\\r" + forged;
  testfs::TempDir dir;
  fs::create_directory(dir.path() / "x");
  fs::create_directory(dir.path() / "y");
  const Samples samples = XgenMakeSignal(XgenSignal::kNoise, 700, 31);
  const std::vector<uint8_t> xbytes = hardening::MakeXFile(samples, 'I');
  testfs::WriteFile(dir / ("x/" + good), xbytes);
  const std::vector<uint8_t> cutBytes(xbytes.begin(), xbytes.end() - 3000);
  testfs::WriteFile(dir / ("x/" + cut), cutBytes);

  const testfs::RunResult run =
      testfs::RunProgram(QUORVALE_BIN, {"-i", "x/X*", "-o", "y"}, dir.path().string());

  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, kEcho + "X-FilePathname = x/X*\nOutputPath = y\n" +
                         Converting("x/" + goodShown, "y/Y" + goodShown.substr(1)) +
                         Converting("x/" + cutShown, "y/Y" + cutShown.substr(1)) +
                         Summary(1, 1, 700));
  const std::vector<std::string> messages = {"quorvale: WARNING: Reading XBlock data failed on x/" +
                                             cutShown + ", file skipped"};
  EXPECT_EQ(MessageLines(run.err), messages) << run.err;
  for (const std::string& text : {run.out, run.err}) {
    EXPECT_EQ(text.find("\n" + forged), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  }
  hardening::ExpectY(dir / ("y/Y" + good.substr(1)), YState::kFinished, xbytes, samples);
#endif
}

// An output directory that cannot take the Y files ends the run before the
// search, with one fatal line that names it and gives the system's reason:
// nothing is converted, nothing written, exit code 1.
struct OutputDirectoryCase {
  const char* name;
  // Makes the output directory's trouble under `root`; false with
  // `*whyNot` set where the platform cannot.
  std::function<bool(const fs::path& root, std::string* whyNot)> prepare;
  const char* output;
  const char* reason;
};

class UnusableOutputDirectory : public testing::TestWithParam<OutputDirectoryCase> {};

TEST_P(UnusableOutputDirectory, EndsTheRunBeforeTheSearch) {
  const OutputDirectoryCase& c = GetParam();
  testfs::TempDir dir;
  fs::create_directory(dir.path() / "x");
  const std::vector<uint8_t> x1 =
      hardening::MakeXFile(XgenMakeSignal(XgenSignal::kNoise, 700, 3), 'I');
  testfs::WriteFile(dir / "x/X1", x1);
  std::string whyNot;
  if (!c.prepare(dir.path(), &whyNot)) GTEST_SKIP() << whyNot;
  const auto entries = [&dir] {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      found.push_back(entry.path());
    }
    return found;
  };
  const std::vector<fs::path> before = entries();

  const testfs::RunResult run =
      testfs::RunProgram(QUORVALE_BIN, {"-i", "x/X*", "-o", c.output}, dir.path().string());

  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, kEcho + "X-FilePathname = x/X*\nOutputPath = " + c.output + "\n");
  const std::vector<std::string> expected = {
      "quorvale: FATAL ERROR: cannot write Y files into the output directory " +
      std::string(c.output) + " (" + c.reason + ")"};
  EXPECT_EQ(WithoutLocations(run.err), expected) << run.err;
  EXPECT_EQ(testfs::ReadFile(dir / "x/X1"), x1);
  EXPECT_EQ(entries(), before);
}

// Takes write permission away from `directory`; false where that does not
// stop this process (the super user, Windows).
bool MakeUnwritable(const fs::path& directory, std::string* whyNot) {
  if (!testfs::PermissionsEnforced(whyNot)) return false;
  fs::permissions(directory, fs::perms::owner_read | fs::perms::owner_exec);
  return true;
}

INSTANTIATE_TEST_SUITE_P(
    RunOutcomes, UnusableOutputDirectory,
    testing::Values(OutputDirectoryCase{"missing",
                                        [](const fs::path&, std::string*) { return true; },
                                        "nosuch", "No such file or directory"},
                    OutputDirectoryCase{"missing with its separator",
                                        [](const fs::path&, std::string*) { return true; },
                                        "nosuch/", "No such file or directory"},
                    OutputDirectoryCase{"below a missing directory",
                                        [](const fs::path&, std::string*) { return true; },
                                        "nosuch/y", "No such file or directory"},
                    OutputDirectoryCase{"a regular file",
                                        [](const fs::path&, std::string*) { return true; }, "x/X1",
                                        "Not a directory"},
                    OutputDirectoryCase{"without write permission",
                                        [](const fs::path& root, std::string* whyNot) {
                                          fs::create_directory(root / "locked");
                                          return MakeUnwritable(root / "locked", whyNot);
                                        },
                                        "locked", "Permission denied"}),
    testfs::RowNamer());

}  // namespace

namespace {

// Temporaries of Y files in the output directory.
std::vector<std::string> Temporaries(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name[0] == '.' && name.substr(name.size() - 4) == ".tmp") {
      names.push_back(name);
    }
  }
  return names;
}

// A Y file is written under a temporary name and takes its name only when
// finished: a later run whose X-file went bad keeps the finished Y file from
// before, and a run removes what killed runs left under temporary names of
// Y files, whatever it holds, but never a temporary a live writer holds, nor
// a file whose name is no temporary's.
TEST(RunOutcomes, FinishedYFilesSurviveLaterRuns) {
  testfs::TempDir dir;
  fs::create_directories(dir.path() / "x");
  fs::create_directories(dir.path() / "y");
  const Samples samples = XgenMakeSignal(XgenSignal::kNoise, 700, 9);
  const std::vector<uint8_t> good = hardening::MakeXFile(samples, 'I');
  testfs::WriteFile(dir / "x/X1", good);
  const std::vector<std::string> args = {"-i", "x/X1", "-o", "y"};
  ASSERT_EQ(testfs::RunProgram(QUORVALE_BIN, args, dir.path().string()).exitCode, 0);
  const std::vector<uint8_t> finished = testfs::ReadFile(dir / "y/Y1");
  hardening::ExpectY(dir / "y/Y1", YState::kFinished, good, samples);

  // The X-file goes bad: the Y file stays as it was, nothing else is left.
  std::vector<uint8_t> cut = good;
  cut.resize(cut.size() - 3000);
  testfs::WriteFile(dir / "x/X1", cut);
  testfs::RunResult run = testfs::RunProgram(QUORVALE_BIN, args, dir.path().string());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(MessageLines(run.err),
            testfs::Native(std::vector<std::string>{
                "quorvale: WARNING: Reading XBlock data failed on x/X1, file skipped",
                "quorvale: WARNING: Y file y/Y1 from before kept as it was, the unfinished one "
                "removed"}))
      << run.err;
  EXPECT_EQ(testfs::ReadFile(dir / "y/Y1"), finished);
  EXPECT_EQ(Temporaries(dir.path() / "y"), std::vector<std::string>{});

  // What killed runs left goes, empty or not; a temporary that a writer
  // holds stays, and so do files whose names are no temporary's. The file
  // converts all the same.
  testfs::WriteFile(dir / "x/X1", good);
  testfs::WriteFile(dir / "y/.Y1.0badc0de.tmp", {});
  testfs::WriteFile(dir / "y/.Y1.12345678.tmp",
                    std::vector<uint8_t>(finished.begin(), finished.begin() + 500));
  const std::vector<uint8_t> notes = {'n', 'o', 't', 'e', 's', '\n'};
  testfs::WriteFile(dir / "y/.Y1.part", notes);
  testfs::WriteFile(dir / "y/.Y1.notes.tmp", notes);
  // A writer's named temporary (one without a name is in no directory).
  OutFile held;
  char buffer[256];
  OutFileAllowUnnamed(false);
  ASSERT_EQ(OutFileCreate((dir / "y/Y1").c_str(), {}, buffer, &held), 0) << FileLastErrorText();
  OutFileAllowUnnamed(true);
  const std::string heldName = PathFileNamePart(held.temporary.c_str());
  fs::remove(dir.path() / "y/Y1");
  run = testfs::RunProgram(QUORVALE_BIN, args, dir.path().string());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(testfs::ReadFile(dir / "y/Y1"), finished);
  const std::vector<std::string> left = Temporaries(dir.path() / "y");
  EXPECT_EQ(std::set<std::string>(left.begin(), left.end()),
            (std::set<std::string>{heldName, ".Y1.notes.tmp"}));
  EXPECT_EQ(testfs::ReadFile(dir / "y/.Y1.part"), notes);
  OutFileDiscard(&held);
}

// --sync changes nothing a run shows: the same lines and the same Y bytes,
// for a small file and one long enough to be written by a second thread,
// whichever place --sync takes among the options.
TEST(RunOutcomes, SyncGivesTheSameRunAndYFiles) {
  testfs::TempDir dir;
  const std::vector<uint8_t> small =
      hardening::MakeXFile(XgenMakeSignal(XgenSignal::kNoise, 700, 9), 'I');
  const std::vector<uint8_t> large =
      hardening::MakeXFile(XgenMakeSignal(XgenSignal::kNoise, 250000, 5), 'M');
  ASSERT_GT(large.size(), 64u * kXgenBlockSize) << "more XBlocks than one thread converts";
  const std::vector<std::vector<std::string>> runs = {
      {"-i", "x/X*", "-o", "y"},
      {"--sync", "-i", "x/X*", "-o", "y"},
      {"-i", "x/X*", "--sync", "-oy"},
  };
  std::vector<testfs::RunResult> results;
  for (size_t i = 0; i < runs.size(); ++i) {
    const fs::path root = dir.path() / std::to_string(i);
    fs::create_directories(root / "x");
    fs::create_directories(root / "y");
    testfs::WriteFile((root / "x/X1").string(), small);
    testfs::WriteFile((root / "x/X2").string(), large);
    results.push_back(testfs::RunProgram(QUORVALE_BIN, runs[i], root.string()));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(runs[i][0] + " " + runs[i][2]);
    EXPECT_EQ(results[i].exitCode, 0);
    EXPECT_EQ(results[i].err, "");
    EXPECT_EQ(results[i].out, results[0].out);
    EXPECT_NE(results[i].out.find(ConvertSummaryText(2, 0, 0, 250700)), std::string::npos)
        << results[i].out;
    const fs::path root = dir.path() / std::to_string(i);
    EXPECT_EQ(hardening::Snapshot(root / "y"), hardening::Snapshot(dir.path() / "0/y"));
    EXPECT_EQ(hardening::Snapshot(root / "y").size(), 2u) << "Y1 and Y2 only";
  }
}

}  // namespace
