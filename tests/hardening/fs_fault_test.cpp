// SPDX-License-Identifier: Apache-2.0
// File-system faults through the quorvale program: a full disk (a file-size
// limit, past which writes fail with an error, as quorvale ignores SIGXFSZ), output
// paths that cannot be created, and Y paths that lead back to an X-file.
// Every failure is reported, the run goes on with the next file and ends with
// exit code 0, and no X-file changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "convert.h"
#include "hardening_support.h"
#include "test_files.h"
#include "xgen.h"

namespace {

namespace fs = std::filesystem;
using hardening::YState;
using Samples = std::vector<int32_t>;

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The run's totals up to the samples written, which these cases leave aside.
std::string Totals(size_t converted, size_t skipped) {
  const std::string text =
      ConvertSummaryText(static_cast<uint32_t>(converted), 0, static_cast<uint32_t>(skipped), 0);
  return text.substr(0, text.rfind(", "));
}

// X-files of the full-disk batch and the size of their Y files.
struct Source {
  const char* name;
  Samples samples;
  char order;
  size_t YSize() const { return hardening::kBodyOffset + 4 * samples.size(); }
};

const std::vector<Source>& Sources() {
  static const std::vector<Source> sources = {
      {"Xa", XgenMakeSignal(XgenSignal::kNoise, 500, 1), 'I'},
      // A Y file of 1.2 MB: writes reach the disk while the samples are
      // appended, not only when the conversion ends.
      {"Xb", XgenMakeSignal(XgenSignal::kEvents, 300000, 2), 'M'},
      {"Xc", XgenMakeSignal(XgenSignal::kFullRange, 600, 3), 'M'},
      // A Y file of exactly 20 x 512 bytes.
      {"Xd", XgenMakeSignal(XgenSignal::kSteps, 2520, 4), 'I'},
  };
  return sources;
}

struct DiskCase {
  const char* name;
  unsigned limitBlocks;  // ulimit -f, in 512-byte blocks
};

// A write that reaches the limit fails while the samples are written, also
// in a file so small that they all go out at once at the end; the failure
// names the Y file. A Y file that fits the limit exactly is complete.
TEST(FullDisk, EveryFailureReportedAndTheRunGoesOn) {
  const DiskCase cases[] = {
      {"nothing can be written, not even the head", 0},
      {"the limit lies in the first samples", 1},
      {"the limit lies far into the samples of the large file", 1000},
      {"one Y file fits exactly", 20},
      {"the last 512 bytes of that Y file do not fit", 19},
  };
  std::string whyNot;
  if (!testfs::CanLimitFileSize(&whyNot)) GTEST_SKIP() << whyNot;
  testfs::TempDir dir;
  fs::create_directory(dir.path() / "x");
  std::map<std::string, std::vector<uint8_t>> xfiles;
  for (const Source& s : Sources()) {
    xfiles[s.name] = hardening::MakeXFile(s.samples, s.order);
    testfs::WriteFile(dir / (std::string("x/") + s.name), xfiles[s.name]);
  }
  ASSERT_EQ(Sources()[3].YSize(), 20u * 512);

  for (const DiskCase& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t limit = size_t{c.limitBlocks} * 512;
    std::string out = "y";
    out += std::to_string(c.limitBlocks);
    fs::create_directory(dir.path() / out);
    const testfs::RunResult run =
        testfs::RunProgram(QUORVALE_BIN, {"-i", "x/X*", "-o", out}, dir.path().string(),
                           hardening::FileSizeLimit(c.limitBlocks));
    EXPECT_EQ(run.exitCode, 0) << run.err;

    size_t converted = 0;
    size_t failed = 0;
    for (const Source& s : Sources()) {
      const std::string y = dir / (out + "/" + hardening::YName(s.name));
      if (s.YSize() <= limit) {
        ++converted;
        hardening::ExpectY(y, YState::kFinished, xfiles[s.name], s.samples);
      } else {
        ++failed;
        hardening::ExpectY(y, YState::kNotFinished, xfiles[s.name], {});
        EXPECT_NE(run.err.find(testfs::Native("WARNING: Writting Y file data failed on " + out +
                                              "/" + hardening::YName(s.name) + ", file skipped")),
                  std::string::npos)
            << run.err;
      }
    }
    EXPECT_EQ(Occurrences(run.err, "WARNING: Writting Y file data failed"), failed) << run.err;
    EXPECT_EQ(Occurrences(run.err, "\n"), failed) << run.err;
    EXPECT_NE(run.out.find(Totals(converted, Sources().size() - converted)), std::string::npos)
        << run.out;
  }
  for (const Source& s : Sources()) {
    EXPECT_EQ(testfs::ReadFile(dir / (std::string("x/") + s.name)), xfiles[s.name]);
  }
}

// A drive that fills up, for real: a small file system named by the
// environment (QUORVALE_TEST_SMALL_DRIVE, a directory on it; CI mounts a
// tmpfs of 1 MiB there, on Windows as a Wine drive letter). The batch's Y
// files pass what it holds: the first is finished, the large one fails with
// the system's refusal and is reported, whatever becomes of the rest is
// reported too, and the run goes on to its end.
TEST(FullDisk, ASmallDriveFillsUp) {
  const char* drive = std::getenv("QUORVALE_TEST_SMALL_DRIVE");
  if (drive == nullptr || *drive == '\0') {
    GTEST_SKIP() << "no small drive: QUORVALE_TEST_SMALL_DRIVE names none (a directory on a "
                    "file system of a few MiB at most; CI mounts a tmpfs there where it may)";
  }
  std::error_code error;
  const fs::space_info space = fs::space(testfs::Utf8Path(drive), error);
  ASSERT_FALSE(error) << drive << ": " << error.message();
  ASSERT_LE(space.capacity, uintmax_t{8} << 20) << drive << " is no small drive";

  testfs::TempDir dir;
  fs::create_directory(dir.path() / "x");
  const Source sources[] = {Sources()[0], Sources()[1], Sources()[2]};  // 2 KB, 1.2 MB, 2 KB
  std::map<std::string, std::vector<uint8_t>> xfiles;
  for (const Source& s : sources) {
    xfiles[s.name] = hardening::MakeXFile(s.samples, s.order);
    testfs::WriteFile(dir / (std::string("x/") + s.name), xfiles[s.name]);
  }
  // A directory of this run's own on the drive, removed however the test ends.
  std::string out = drive;
  if (out.back() != '/' && out.back() != '\\') out += '/';
  out = testfs::Native(out + "quorvale-" + testfs::TestRunId());
  struct Removed {
    fs::path path;
    ~Removed() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } removed{testfs::Utf8Path(out)};
  fs::remove_all(removed.path, error);
  ASSERT_TRUE(fs::create_directory(removed.path, error)) << out << ": " << error.message();

  // One file at a time: files written at once share what the drive has
  // left, so which of them fail would depend on their timing.
  const testfs::RunResult run =
      testfs::RunProgram(QUORVALE_BIN, {"-j", "1", "-i", "x/X*", "-o", out}, dir.path().string());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  size_t finished = 0;
  for (const Source& s : sources) {
    const std::string y = testfs::Native(out + "/" + hardening::YName(s.name));
    const bool reported = run.err.find(" " + y + ",") != std::string::npos;
    if (s.name == std::string("Xa")) {
      hardening::ExpectY(y, YState::kFinished, xfiles[s.name], s.samples);
      EXPECT_FALSE(reported) << run.err;
      ++finished;
    } else if (s.name == std::string("Xb")) {
      EXPECT_NE(run.err.find("WARNING: Writting Y file data failed on " + y + ", file skipped"),
                std::string::npos)
          << run.err;
      hardening::ExpectY(y, YState::kNotFinished, xfiles[s.name], {});
    } else if (reported) {
      hardening::ExpectY(y, YState::kNotFinished, xfiles[s.name], {});
    } else {
      hardening::ExpectY(y, YState::kFinished, xfiles[s.name], s.samples);
      ++finished;
    }
  }
  EXPECT_NE(run.out.find(Totals(finished, std::size(sources) - finished)), std::string::npos)
      << run.out;
  for (const Source& s : sources) {
    EXPECT_EQ(testfs::ReadFile(dir / (std::string("x/") + s.name)), xfiles[s.name]);
  }
}

// Y paths that cannot be created, and Y paths that lead to an X-file. (An
// output directory that cannot take files at all ends the run before the
// search: run_outcomes_test.cpp.)
// The batch is x/Xa and x/Yself (an X-file whose Y name is its own name).
struct OutputCase {
  const char* name;
  // Sets up the output; false with `*whyNot` set where it cannot.
  std::function<bool(const fs::path&, std::string* whyNot)> prepare;
  const char* output;
  std::vector<std::string> messages;
  bool xaConverted;  // into <output>/Ya
};

const std::vector<OutputCase>& OutputCases() {
  static const std::vector<OutputCase> cases = {
      {"the Y path is a directory",
       [](const fs::path& root, std::string*) {
         fs::create_directories(root / "o/Ya");
         fs::create_directories(root / "o/Yself");
         return true;
       },
       "o",
       {"FATAL ERROR: YFileOpen failed on o/Ya", "FATAL ERROR: YFileOpen failed on o/Yself"},
       false},
      {"the output directory is a symbolic link to the X-files' directory",
       [](const fs::path& root, std::string* whyNot) {
         return testfs::MakeSymlink("x", root / "o", whyNot, true);
       },
       "o",
       {"WARNING: Y file o/Yself is the X-file itself, file skipped"},
       true},
      {"the Y path is a chain of symbolic links to the X-file",
       [](const fs::path& root, std::string* whyNot) {
         fs::create_directory(root / "o");
         return testfs::MakeSymlink("../x/Yself", root / "o/link", whyNot) &&
                testfs::MakeSymlink("link", root / "o/Yself", whyNot);
       },
       "o",
       {"WARNING: Y file o/Yself is the X-file itself, file skipped"},
       true},
  };
  return cases;
}

class OutputPaths : public testing::TestWithParam<OutputCase> {};

TEST_P(OutputPaths, RefusedPerFileAndTheRunGoesOn) {
  const OutputCase& c = GetParam();
  const Samples a = XgenMakeSignal(XgenSignal::kNoise, 700, 5);
  const Samples self = XgenMakeSignal(XgenSignal::kEvents, 900, 6);
  testfs::TempDir dir;
  fs::create_directory(dir.path() / "x");
  const std::vector<uint8_t> xa = hardening::MakeXFile(a, 'I');
  const std::vector<uint8_t> xself = hardening::MakeXFile(self, 'M');
  testfs::WriteFile(dir / "x/Xa", xa);
  testfs::WriteFile(dir / "x/Yself", xself);
  std::string whyNot;
  TESTFS_REQUIRE_SET_UP(c.prepare(dir.path(), &whyNot), whyNot);

  const testfs::RunResult run =
      testfs::RunProgram(QUORVALE_BIN, {"-i", "x/*", "-o", c.output}, dir.path().string());

  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Occurrences(run.err, "\n"), c.messages.size()) << run.err;
  for (const std::string& message : c.messages) {
    EXPECT_NE(run.err.find(testfs::Native(message)), std::string::npos) << message << "\nnot in:\n"
                                                                        << run.err;
  }
  EXPECT_EQ(testfs::ReadFile(dir / "x/Xa"), xa);
  EXPECT_EQ(testfs::ReadFile(dir / "x/Yself"), xself);
  if (c.xaConverted) {
    hardening::ExpectY(dir / (std::string(c.output) + "/Ya"), YState::kFinished, xa, a);
  }
  EXPECT_NE(run.out.find(Totals(c.xaConverted ? 1 : 0, c.xaConverted ? 1 : 2)), std::string::npos)
      << run.out;
}

INSTANTIATE_TEST_SUITE_P(FsFault, OutputPaths, testing::ValuesIn(OutputCases()),
                         testfs::RowNamer());

// Y paths of one run that lead to its own files: an entry the pattern takes,
// or a Y file that an earlier match produced (Y names drop the X-file's
// directory and first character). The later match is refused; no X-file and
// no Y file of the run is lost. A link in the Y file's place is no input: the
// rename replaces the link, not the file behind it.
TEST(OneRun, NeverReplacesItsOwnFiles) {
  struct Case {
    const char* name;
    std::vector<std::string> xfiles;  // made with their own samples
    std::function<void(const fs::path&)> prepare;
    const char* pattern;
    const char* output;
    std::vector<std::string> messages;
    std::vector<std::pair<std::string, std::string>> converted;  // X-file, its Y file
    size_t skipped;
  };
  const Case cases[] = {
      {"output into the input directory, where a Y name is another X-file",
       {"x/X1", "x/Y1", "x/Z1"},
       [](const fs::path&) {},
       "x/*",
       "x",
       {"WARNING: Y file x/Y1 would replace an X-file of this run, x/X1 skipped",
        "WARNING: Y file x/Y1 is the X-file itself, file skipped",
        "WARNING: Y file x/Y1 would replace an X-file of this run, x/Z1 skipped"},
       {},
       3},
      // The rename replaces the link's entry only: the X-file keeps its bytes.
      {"a Y path is a hard link to another X-file",
       {"x/X1", "x/X2"},
       [](const fs::path& root) {
         fs::create_directory(root / "o");
         fs::create_hard_link(root / "x/X2", root / "o/Y1");
       },
       "x/X*",
       "o",
       {},
       {{"x/X1", "o/Y1"}, {"x/X2", "o/Y2"}},
       0},
      {"the same name in two directories",
       {"a/X2", "b/X2"},
       [](const fs::path&) {},
       "[ab]/X2",
       "y",
       {"WARNING: Y file y/Y2 belongs to another X-file of this run, b/X2 skipped"},
       {{"a/X2", "y/Y2"}},
       1},
      {"names that differ in the first character only",
       {"x/X1", "x/Z1", "x/X3"},
       [](const fs::path&) {},
       "x/*",
       "y",
       {"WARNING: Y file y/Y1 belongs to another X-file of this run, x/Z1 skipped"},
       {{"x/X1", "y/Y1"}, {"x/X3", "y/Y3"}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testfs::TempDir dir;
    fs::create_directory(dir.path() / "y");
    auto [samples, xbytes] = hardening::WriteNoiseXFiles(dir, c.xfiles, 300, 10, true);
    c.prepare(dir.path());

    const testfs::RunResult run =
        testfs::RunProgram(QUORVALE_BIN, {"-i", c.pattern, "-o", c.output}, dir.path().string());

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Occurrences(run.err, "\n"), c.messages.size()) << run.err;
    for (const std::string& message : c.messages) {
      EXPECT_NE(run.err.find(testfs::Native(message)), std::string::npos)
          << message << "\nnot in:\n"
          << run.err;
    }
    for (const std::string& x : c.xfiles) EXPECT_EQ(testfs::ReadFile(dir / x), xbytes[x]) << x;
    for (const auto& [x, y] : c.converted) {
      hardening::ExpectY(dir / y, YState::kFinished, xbytes[x], samples[x]);
    }
    EXPECT_NE(run.out.find(Totals(c.converted.size(), c.skipped)), std::string::npos) << run.out;
  }
}

}  // namespace
