// SPDX-License-Identifier: Apache-2.0
// Several files at once (-j): a run converting two or four files at a time,
// or placing its Y files in groups (--sync), shows and leaves exactly what a
// run of one file at a time does: the same
// standard output and error, byte for byte, and the same files in the
// output directory, over batches with damaged, cut and foreign files,
// shared Y names, Y files from before, links, and a full disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "hardening_support.h"
#include "steim.h"
#include "test_files.h"
#include "xgen.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

void Write(const fs::path& root, const std::string& name, const Bytes& bytes) {
  testfs::WriteFile((root / name).string(), bytes);
}

// A batch in root/x: one-block files, a file of several write rounds,
// XBlocks that fail their checks, cut and foreign files, names that share
// a Y name (X10, Z10 and x10 all give Y10), and names with a tilde.
void MakeBatch(const fs::path& root) {
  fs::create_directories(root / "x");
  for (uint32_t i = 0; i < 24; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "x/X%02u", i);
    Write(root, name,
          hardening::MakeXFile(XgenMakeSignal(XgenSignal::kNoise, 900 + 97 * i, uint64_t{i} + 1),
                               i % 3 == 0 ? 'M' : 'I'));
  }
  // 1.2 MB of samples: rounds written while later XBlocks are decoded.
  Write(root, "x/X30", hardening::MakeXFile(XgenMakeSignal(XgenSignal::kEvents, 300000, 5), 'I'));
  Bytes damaged = hardening::MakeXFile(XgenMakeSignal(XgenSignal::kEvents, 3000, 6), 'I', 1000);
  damaged[hardening::kBodyOffset + kXBlockSize + kSteimXnOffset] ^= 1;
  Write(root, "x/X31", damaged);
  Bytes cut = hardening::MakeXFile(XgenMakeSignal(XgenSignal::kNoise, 5000, 7), 'M', 1000);
  cut.resize(hardening::kBodyOffset + 2 * kXBlockSize + 100);
  Write(root, "x/X32", cut);
  testfs::WriteText((root / "x/X33").string(), "not an X-file at all");
  const Bytes shared = hardening::MakeXFile(XgenMakeSignal(XgenSignal::kSteps, 2000, 8), 'I');
  Write(root, "x/Z10", shared);
  Write(root, "x/x10", shared);
  // Names that may be short aliases of others, converted alone.
  Write(root, "x/XLONGN~1", shared);
  Write(root, "x/ZLONGN~1", shared);
}

struct Outcome {
  testfs::RunResult run;
  std::map<std::string, std::string> files;  // output directory: name -> bytes or link target
};

// Every entry of `dir`: a file's bytes, a link's target, a directory's mark.
std::map<std::string, std::string> Entries(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink()) {
      entries[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[name] = "directory";
    } else {
      entries[name] = testfs::ReadText(entry.path().string());
    }
  }
  return entries;
}

struct Case {
  const char* name;
  std::function<void(const fs::path& root)> make;  // the inputs, made once
  // Sets up the output directory before each run (it starts empty).
  std::function<void(const fs::path& root)> prepare = [](const fs::path&) {};
  std::string pattern = "x/*";
  std::string output = "y";
  unsigned limitBlocks = 0;  // a full disk: ulimit -f, in 512-byte blocks (0: none)
  bool needsLinks = false;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  cases.push_back({"a batch of good, damaged, cut, foreign and shared-name files", MakeBatch});
  {
    Case c{"the same batch on a full disk", MakeBatch};
    c.limitBlocks = 12;  // 6 KiB: the head and some samples of each Y file
    cases.push_back(c);
  }
  {
    Case c{"over Y files from before, one a directory", MakeBatch};
    c.prepare = [](const fs::path& root) {
      for (const char* name : {"Y03", "Y10", "Y30", "Y31"}) {
        testfs::WriteText((root / "y" / name).string(), "from before");
      }
      fs::create_directory(root / "y/Y05");
    };
    cases.push_back(c);
  }
  {
    Case c{"Y paths that are links to other Y names", MakeBatch};
    c.prepare = [](const fs::path& root) {
      fs::create_symlink("Y04", root / "y/Y02");
      fs::create_symlink("Y12", root / "y/Y13");
    };
    c.needsLinks = true;
    cases.push_back(c);
  }
  {
    Case c{"a match that is a link to a Y name of the run", MakeBatch};
    c.prepare = [](const fs::path& root) {
      std::error_code ignored;
      fs::remove(root / "x/X50", ignored);
      fs::create_symlink(fs::path("..") / "y" / "Y01", root / "x/X50");
    };
    c.needsLinks = true;
    cases.push_back(c);
  }
  {
    // The search lists the directory the Y files go into.
    Case c{"Y files written into the directory searched", MakeBatch};
    c.output = "x";
    c.prepare = [](const fs::path& root) {
      for (const auto& entry : fs::directory_iterator(root / "x")) {
        if (entry.path().filename().string()[0] == 'Y' ||
            entry.path().filename().string()[0] == '.') {
          fs::remove(entry.path());
        }
      }
    };
    cases.push_back(c);
  }
  {
    Case c{"wildcards in the directory part", MakeBatch};
    c.pattern = "[x]/X2*";
    cases.push_back(c);
  }
  return cases;
}

Outcome RunWith(const fs::path& root, const Case& c, const char* jobs, bool sync = false) {
  if (c.output == "y") {
    fs::remove_all(root / "y");
    fs::create_directory(root / "y");
  }
  c.prepare(root);
  Outcome outcome;
  std::vector<std::string> args = {"-j", jobs, "-i", c.pattern, "-o", c.output};
  if (sync) args.emplace_back("--sync");
  outcome.run = testfs::RunProgram(
      QUORVALE_BIN, args, root.string(),
      c.limitBlocks != 0 ? hardening::FileSizeLimit(c.limitBlocks) : std::string());
  outcome.files = Entries(root / c.output);
  return outcome;
}

// Each batch is a row of its own, so that a row the platform cannot run (no
// file-size limit, no symbolic links) is reported skipped with its reason
// and the others still run.
class Batch : public testing::TestWithParam<Case> {};

TEST_P(Batch, ShowAndLeaveWhatOneAtATimeDoes) {
  const Case& c = GetParam();
  std::string whyNot;
  if (c.limitBlocks != 0 && !testfs::CanLimitFileSize(&whyNot)) GTEST_SKIP() << whyNot;
  testfs::TempDir dir;
  c.make(dir.path());
  if (c.needsLinks) {
    const bool made = testfs::MakeSymlink("nowhere", dir.path() / "probe", &whyNot);
    TESTFS_REQUIRE_SET_UP(made, whyNot);
    fs::remove(dir.path() / "probe");
  }
  const Outcome one = RunWith(dir.path(), c, "1");
  EXPECT_EQ(one.run.exitCode, 0) << one.run.err;
  // Something to compare: the runs convert files and report failures.
  EXPECT_NE(one.run.out.find("Done: "), std::string::npos) << one.run.out;
  // With --sync the Y files are placed in groups, -j 1 too.
  const struct {
    const char* jobs;
    bool sync;
  } runs[] = {{"2", false}, {"4", false}, {"1", true}, {"4", true}};
  for (const auto& run : runs) {
    SCOPED_TRACE(std::string("-j ") + run.jobs + (run.sync ? " --sync" : ""));
    const Outcome several = RunWith(dir.path(), c, run.jobs, run.sync);
    EXPECT_EQ(several.run.exitCode, one.run.exitCode);
    EXPECT_EQ(several.run.out, one.run.out);
    EXPECT_EQ(several.run.err, one.run.err);
    EXPECT_TRUE(several.files == one.files) << "the output directories differ";
  }
}

INSTANTIATE_TEST_SUITE_P(SeveralFilesAtOnce, Batch, testing::ValuesIn(Cases()), testfs::RowNamer());

// A -j value that is no number of files ends the run before the search.
TEST(SeveralFilesAtOnce, RefusesAValueThatIsNoNumberOfFiles) {
  testfs::TempDir dir;
  MakeBatch(dir.path());
  fs::create_directory(dir.path() / "y");
  for (const char* value : {"", "x", "-1", "65", "2k", "99999999999"}) {
    SCOPED_TRACE(value);
    const testfs::RunResult run = testfs::RunProgram(
        QUORVALE_BIN, {"-j", value, "-i", "x/*", "-o", "y"}, dir.path().string());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(
        run.err.find(std::string("FATAL ERROR: -j takes a number of files from 0 to 64, not ") +
                     value),
        std::string::npos)
        << run.err;
    EXPECT_TRUE(fs::is_empty(dir.path() / "y"));
  }
}

}  // namespace
