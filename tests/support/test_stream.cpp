// SPDX-License-Identifier: Apache-2.0
// The support library's streams answer every call as streams from fopen do:
// the same results, flags and bytes in the file, also when writes fall short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kelvast.h"
#include "test_files.h"

namespace {

// One call on a stream.
struct Op {
  enum Kind { kWrite, kRead, kSeek, kTell, kSize, kFlush } kind;
  long value = 0;  // bytes to write or read, or the seek offset
  int whence = SEEK_SET;
};

// Appends " <letter><value>" to the transcript.
void Note(std::string* log, char letter, long long value) {
  *log += ' ';
  *log += letter;
  *log += std::to_string(value);
}

// Runs `ops` on `file`; returns a transcript of every result: return
// values, the bytes read, and the error and end-of-file flags. The bytes
// written count on from `*next`.
std::string RunSteps(FILE* file, const std::vector<Op>& ops, unsigned char* next) {
  std::string log;
  std::vector<unsigned char> data;
  for (const Op& op : ops) {
    switch (op.kind) {
      case Op::kWrite: {
        data.assign(static_cast<size_t>(op.value), 0);
        for (unsigned char& b : data) b = (*next)++;
        Note(&log, 'w', static_cast<long long>(std::fwrite(data.data(), 1, data.size(), file)));
        break;
      }
      case Op::kRead: {
        data.assign(static_cast<size_t>(op.value), 0);
        const size_t got = std::fread(data.data(), 1, data.size(), file);
        Note(&log, 'r', static_cast<long long>(got));
        uint64_t hash = 14695981039346656037u;  // FNV-1a of the bytes read
        for (size_t i = 0; i < got; ++i) hash = (hash ^ data[i]) * 1099511628211u;
        Note(&log, '#', static_cast<long long>(hash >> 1));
        break;
      }
      case Op::kSeek:
        Note(&log, 's', FileSeek64(file, op.value, op.whence));
        break;
      case Op::kTell:
        Note(&log, 't', FileTell64(file));
        break;
      case Op::kSize:
        Note(&log, 'z', FileSize64(file));
        break;
      case Op::kFlush:
        Note(&log, 'f', std::fflush(file));
        break;
    }
    Note(&log, 'e', std::ferror(file) != 0);
    Note(&log, 'f', std::feof(file) != 0);
    log += '\n';
  }
  return log;
}

// RunSteps, then closes `file`.
std::string RunOps(FILE* file, const std::vector<Op>& ops) {
  unsigned char next = 1;
  std::string log = RunSteps(file, ops, &next);
  Note(&log, 'c', std::fclose(file));
  return log;
}

using Script = std::vector<Op>;
const Op W(long n) { return {Op::kWrite, n}; }
const Op R(long n) { return {Op::kRead, n}; }
const Op S(long offset, int whence = SEEK_SET) { return {Op::kSeek, offset, whence}; }
const Op kTell{Op::kTell};
const Op kSize{Op::kSize};
const Op kFlush{Op::kFlush};

// What a conversion does to its Y file, and the corners around it.
const std::vector<Script> kYScripts = {
    {W(144), kTell, S(0), W(16), S(0), kSize, R(50), kTell, S(-10, SEEK_CUR), W(20), kTell},
    {W(16), W(80), W(3 * 4096 + 7), S(0), W(16), S(0), kSize, R(16), R(16), S(-16, SEEK_CUR), W(80),
     S(0, SEEK_END), kTell, R(1), kTell},
    {W(1 << 20), W((1 << 20) + 5), W(3), S(4093), R(9000), kTell, W(2)},
    {S(10000), W(5), S(0), R(10010), kTell},
    {W(10), S(-11, SEEK_CUR), kTell, W(1), S(-1, SEEK_SET), kTell, R(3), kFlush, kSize},
    {R(5), W(5), S(0), R(5)},
    {},
};

std::string RunY(const std::string& path, const Script& ops, bool ours) {
  static char buffer[4096];
  FILE* file = ours ? FileCreateUpdate(path.c_str(), buffer) : std::fopen(path.c_str(), "w+b");
  if (file == nullptr) return "open failed";
  if (!ours) std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
  return RunOps(file, ops);
}

TEST(Streams, YStreamActsAsAFileStream) {
  testfs::TempDir dir;
  for (size_t i = 0; i < kYScripts.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "script " << i);
    testfs::WriteText(dir / "ref", "old contents are emptied");
    testfs::WriteText(dir / "our", "old contents are emptied");
    EXPECT_EQ(RunY(dir / "our", kYScripts[i], true), RunY(dir / "ref", kYScripts[i], false));
    EXPECT_EQ(testfs::ReadFile(dir / "our"), testfs::ReadFile(dir / "ref"));
  }
  EXPECT_EQ(FileCreateUpdate((dir / "missing/Y").c_str(), {}), nullptr);
}

// Runs `ops` on a new spool at `path` that keeps its bytes in a 64 KiB image,
// spilling it to the file after the first `spillAt` of them.
std::string RunSpool(const std::string& path, const Script& ops, size_t spillAt) {
  static uint8_t image[64 * 1024];
  static char buffer[4096];
  FileSpool spool;
  if (FileSpoolCreateNew(path.c_str(), image, buffer, nullptr, &spool) != 0) return "open failed";
  const auto split = ops.begin() + static_cast<long>(std::min(spillAt, ops.size()));
  unsigned char next = 1;
  std::string log = RunSteps(spool.stream, Script(ops.begin(), split), &next);
  if (spillAt < ops.size()) {
    EXPECT_EQ(FileSpoolSpill(&spool), 0);
    EXPECT_EQ(FileSpoolInMemory(&spool), 0);
    log += RunSteps(spool.stream, Script(split, ops.end()), &next);
  }
  Note(&log, 'c', FileSpoolClose(&spool));
  return log;
}

// A spool acts as a file stream, whether it keeps its bytes in memory to the
// end or spills them to the file part way, and its file then holds the
// bytes a file stream leaves. (Scripts 2 and 3 outgrow the image or seek
// past the end, which callers of a spool do not.)
TEST(Streams, SpoolActsAsAFileStream) {
  struct Case {
    Script script;
    size_t spillAt;
  };
  const Script grows = {W(30000),         kTell,     S(0),  W(16),
                        S(0, SEEK_END),   W(100000), S(0),  R(16),
                        S(-16, SEEK_CUR), W(80),     kTell, kSize};
  const std::vector<Case> cases = {
      {kYScripts[0], 99}, {kYScripts[1], 99}, {kYScripts[4], 99}, {kYScripts[5], 99},
      {kYScripts[6], 99}, {kYScripts[1], 3},  {grows, 5},         {grows, 0},
  };
  testfs::TempDir dir;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    const std::string n = std::to_string(i);
    EXPECT_EQ(RunSpool(dir / ("our" + n), cases[i].script, cases[i].spillAt),
              RunY(dir / ("ref" + n), cases[i].script, false));
    EXPECT_EQ(testfs::ReadFile(dir / ("our" + n)), testfs::ReadFile(dir / ("ref" + n)));
  }
  int taken = 0;
  FileSpool spool;
  EXPECT_EQ(FileSpoolCreateNew((dir / "our0").c_str(), {}, {}, &taken, &spool), -1);
  EXPECT_NE(taken, 0) << "an existing file is never opened";
  EXPECT_EQ(spool.stream, nullptr);
}

// A spool that fills its image without spilling fails its flush and its
// close and leaves the file empty, never a file that lacks its last bytes.
TEST(Streams, SpoolThatFillsItsImageFails) {
  testfs::TempDir dir;
  std::vector<uint8_t> image(4096);
  char buffer[512];
  FileSpool spool;
  ASSERT_EQ(FileSpoolCreateNew((dir / "Y").c_str(), image, buffer, nullptr, &spool), 0);
  if (FileSpoolInMemory(&spool) == 0) {
    EXPECT_EQ(FileSpoolClose(&spool), 0);
    GTEST_SKIP() << "this platform has no memory streams: every spool is a file stream";
  }
  const std::vector<uint8_t> bytes(4096, 7);
  (void)std::fwrite(bytes.data(), 1, bytes.size(), spool.stream);
  errno = 0;
  EXPECT_EQ(FileSpoolFlush(&spool), -1);
  EXPECT_EQ(errno, EFBIG);
  EXPECT_EQ(FileSpoolClose(&spool), -1);
  EXPECT_TRUE(testfs::ReadFile(dir / "Y").empty());
}

// A file-size limit makes writes fall short part way, as a full disk does:
// both streams fail at the same calls and leave the same bytes.
TEST(Streams, YStreamFailsWhereAFileStreamFails) {
  const std::vector<Script> scripts = {
      {W(4000), W(4000), W(4000), kFlush, S(0), W(16), kTell},
      {W(100), W(20000), kTell, S(0), R(20000)},
      {W(9999), S(0), W(16), S(0, SEEK_END), W(1), W(1), kFlush},
  };
  testfs::TempDir dir;
  std::string whyNot;
  if (!testfs::CanLimitFileSize(&whyNot)) GTEST_SKIP() << whyNot;
  ASSERT_TRUE(testfs::RunWithFileSizeLimit(
      10000,
      [&] {
        for (size_t i = 0; i < scripts.size(); ++i) {
          const std::string n = std::to_string(i);
          const std::string ours = RunY(dir / ("our" + n), scripts[i], true);
          const std::string ref = RunY(dir / ("ref" + n), scripts[i], false);
          testfs::WriteText(dir / ("our" + n + ".log"), ours);
          testfs::WriteText(dir / ("ref" + n + ".log"), ref);
        }
      },
      &whyNot));
  for (size_t i = 0; i < scripts.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "script " << i);
    const std::string n = std::to_string(i);
    const std::string ours = testfs::ReadText(dir / ("our" + n + ".log"));
    EXPECT_EQ(ours, testfs::ReadText(dir / ("ref" + n + ".log")));
    EXPECT_NE(ours.find(" e1 "), std::string::npos) << "the limit was not reached:\n" << ours;
    EXPECT_EQ(testfs::ReadFile(dir / ("our" + n)), testfs::ReadFile(dir / ("ref" + n)));
  }
}

// What the conversion does to its X-file of `size` bytes: the header walk,
// rewinds, tag searches and block reads, to the end. The walks check tag
// lengths against the size first and never seek past the end.
Script XScript(long size) {
  const auto in = [size](long offset) { return offset < size ? offset : size; };
  return {R(16),      kSize,   kTell,   S(0),  R(160),         S(in(176)), R(16), kTell,
          S(in(160)), R(4096), R(4096), kTell, S(0, SEEK_END), kTell,      R(1),  kSize};
}

TEST(Streams, XStreamReadsAsAFileStream) {
  testfs::TempDir dir;
  // Read whole into the image (up to its size) or as a stream (beyond it);
  // opened after a look at the file, or taken to be a regular file.
  const size_t sizes[] = {0, 1, 160, 4256, 8191, 8192, 8193, 100000};
  std::vector<uint8_t> image(8192);
  for (const auto open : {FileOpenRead, FileOpenReadRegular}) {
    for (const size_t size : sizes) {
      SCOPED_TRACE(testing::Message()
                   << size << " bytes, " << (open == FileOpenRead ? "" : "regular"));
      std::vector<uint8_t> bytes(size);
      for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 5);
      testfs::WriteFile(dir / "X", bytes);
      char ourBuffer[4096];
      char refBuffer[4096];
      FILE* ours = open((dir / "X").c_str(), image, std::span<char>(ourBuffer));
      FILE* ref = std::fopen((dir / "X").c_str(), "rb");
      ASSERT_NE(ours, nullptr);
      ASSERT_NE(ref, nullptr);
      std::setvbuf(ref, refBuffer, _IOFBF, sizeof refBuffer);
      const Script script = XScript(static_cast<long>(size));
      EXPECT_EQ(RunOps(ours, script), RunOps(ref, script));
    }
    EXPECT_EQ(open((dir / "missing").c_str(), image, {}), nullptr);
    errno = 0;
    EXPECT_EQ(open(dir.path().string().c_str(), image, {}), nullptr);
    EXPECT_EQ(errno, EISDIR);
  }
}

// Out of streams, an X-file that cannot be opened says so: the reason is
// never "Success" (msvcrt's fopen sets no errno when its 512 streams are
// taken).
TEST(Streams, OutOfStreamsSaysTooManyOpenFiles) {
  testfs::TempDir dir;
  const std::string path = dir / "X1";
  testfs::WriteText(path, "x");
  std::vector<FILE*> held;
  bool exhausted = false;
  for (int i = 0; i < 2100 && !exhausted; ++i) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
      exhausted = true;
    } else {
      held.push_back(file);
    }
  }
  // With every stream taken, the next opening fails.
  FILE* opened = nullptr;
  if (exhausted) {
    uint8_t image[64];
    char buffer[64];
    opened = FileOpenRead(path.c_str(), image, buffer);
    if (opened == nullptr) {
      EXPECT_STRNE(FileLastErrorText(), std::strerror(0));
    }
  }
  if (opened != nullptr) std::fclose(opened);
  for (FILE* file : held) std::fclose(file);
  if (!exhausted) GTEST_SKIP() << "no stream limit below 2100 streams here";
}

}  // namespace
