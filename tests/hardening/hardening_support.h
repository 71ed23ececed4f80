// SPDX-License-Identifier: Apache-2.0
// Helpers of the hardening tests: a batch of X-files whose samples are known,
// the checks that every Y file must pass, and a snapshot of the X-files to
// prove that a run left them unchanged.
#ifndef HARDENING_SUPPORT_H
#define HARDENING_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "convert.h"
#include "dorvine.h"
#include "kelvast.h"
#include "test_files.h"
#include "xgen.h"

namespace hardening {

namespace fs = std::filesystem;

// Offsets shared by X-files and Y files.
inline constexpr size_t kRecordOffset = 32;
inline constexpr size_t kCountOffset = kRecordOffset + 32;  // record's sample count
inline constexpr size_t kFourthTagOffset = 144;             // type-23 tag / data tag
inline constexpr size_t kBodyOffset = 160;                  // XBlocks / samples

// The state a run leaves a Y file in.
enum class YState {
  kAbsent,       // never created
  kNothing,      // nothing under the Y name (the X-file's head was refused)
  kUnfinished,   // head, data tag and samples; leading tag aux 0, record not "YFILE"
  kNotFinished,  // anything but a finished file (a write failed somewhere)
  kFinished,     // complete and consistent
};

// An X-file that must come out exactly.
struct Good {
  std::string name;  // file name in the batch's X directory
  std::vector<int32_t> samples;
};

inline std::vector<uint8_t> MakeXFile(const std::vector<int32_t>& samples, char order,
                                      uint32_t perBlock = 0) {
  testfs::TempDir dir;
  const std::string path = dir / "X";
  std::string error;
  EXPECT_TRUE(XgenWriteSamples(path.c_str(), samples, XgenStation{}, order, &error, perBlock))
      << error;
  return testfs::ReadFile(path);
}

// X-files of noise written in `dir` at the relative UTF-8 `paths`, their
// directories made as needed: `count` samples each, the seeds `seed` + 1 on,
// byte order 'I', or with `bothOrders` 'M' and 'I' by turns. Their samples
// and bytes by path, for the checks of a run over them.
struct NoiseXFiles {
  std::map<std::string, std::vector<int32_t>> samples;
  std::map<std::string, std::vector<uint8_t>> bytes;
};
inline NoiseXFiles WriteNoiseXFiles(const testfs::TempDir& dir,
                                    const std::vector<std::string>& paths, uint32_t count,
                                    uint64_t seed, bool bothOrders) {
  NoiseXFiles x;
  for (const std::string& path : paths) {
    ++seed;
    fs::create_directories(testfs::Utf8Path(dir / path).parent_path());
    x.samples[path] = XgenMakeSignal(XgenSignal::kNoise, count, seed);
    x.bytes[path] = MakeXFile(x.samples[path], bothOrders && seed % 2 != 0 ? 'M' : 'I');
    testfs::WriteFile(dir / path, x.bytes[path]);
  }
  return x;
}

// Every regular file below `dir` with its bytes.
inline std::map<std::string, std::vector<uint8_t>> Snapshot(const fs::path& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_symlink() || !entry.is_regular_file()) continue;
    files[entry.path().filename().string()] = testfs::ReadFile(entry.path().string());
  }
  return files;
}

// Checks the Y file at `ypath` against `state`. `xbytes` is the X-file it came
// from; `samples`, when given, are the samples the Y file must hold.
inline void ExpectY(const std::string& ypath, YState state, const std::vector<uint8_t>& xbytes,
                    const std::optional<std::vector<int32_t>>& samples) {
  SCOPED_TRACE(ypath);
  if (state == YState::kAbsent || state == YState::kNothing) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(ypath)));
    return;
  }
  ASSERT_TRUE(fs::exists(ypath));
  const std::vector<uint8_t> y = testfs::ReadFile(ypath);
  const bool finished = y.size() >= kTagSize && LoadLE32(&y[8]) != 0;
  if (state == YState::kNotFinished) {
    EXPECT_FALSE(finished) << "a failed conversion must not leave a finished Y file";
    return;
  }
  ASSERT_GE(y.size(), kBodyOffset);
  ASSERT_GE(xbytes.size(), kBodyOffset);
  ASSERT_EQ((y.size() - kBodyOffset) % 4, 0u);
  std::vector<int32_t> got;
  for (size_t at = kBodyOffset; at < y.size(); at += 4) {
    got.push_back(static_cast<int32_t>(LoadLE32(&y[at])));
  }
  if (samples) {
    EXPECT_EQ(got, *samples);
  }

  // The data tag announces 4 x the X-file's sample count and keeps the aux
  // (XBlock count) of its type-23 tag.
  const uint32_t count = LoadLE32(&xbytes[kCountOffset]);
  EXPECT_EQ(LoadLE16(&y[kFourthTagOffset + 2]), kTagTypeSamples);
  EXPECT_EQ(LoadLE32(&y[kFourthTagOffset + 4]), 4u * count);
  EXPECT_EQ(LoadLE32(&y[kFourthTagOffset + 8]), LoadLE32(&xbytes[kFourthTagOffset + 8]));
  // Bytes 0-31 of the header record are the X-file's.
  EXPECT_TRUE(std::equal(&y[kRecordOffset], &y[kRecordOffset + 32], &xbytes[kRecordOffset]));

  YHeaderRecord record{};
  YHeaderDecode(&y[kRecordOffset], &record);
  if (state == YState::kUnfinished) {
    EXPECT_EQ(LoadLE32(&y[8]), 0u);
    EXPECT_STRNE(record.fileType, "YFILE");
    return;
  }
  EXPECT_EQ(LoadLE16(&y[2]), kTagTypeLeading);
  EXPECT_EQ(LoadLE32(&y[8]), y.size() - kTagSize);
  EXPECT_STREQ(record.fileType, "YFILE");
  int32_t largest = INT32_MIN;
  int32_t smallest = INT32_MAX;
  double sum = 0.0;
  for (int32_t s : got) {
    largest = s > largest ? s : largest;
    smallest = s < smallest ? s : smallest;
    sum += s;
  }
  EXPECT_EQ(record.largest, largest);
  EXPECT_EQ(record.smallest, smallest);
  EXPECT_EQ(record.mean, count == 0 ? 0 : static_cast<int32_t>(sum / count));
}

// A shell prefix for testfs::RunProgram that runs the program with a file-size
// limit of `blocks` x 512 bytes. SIGXFSZ is left as the shell found it (it
// ends a program by default): the programs ignore it themselves, so that a
// write past the limit fails with an error as on a full disk. The limit holds for every
// regular file the program writes, the captured standard output and error
// included; so those pass through cat, which runs without the limit, and the
// program's exit status comes back on a descriptor of its own.
inline std::string FileSizeLimit(unsigned blocks) {
  std::string prefix = "limited() { exec 4>&1 6>&2; status=$( { { { (ulimit -f ";
  prefix += std::to_string(blocks);
  prefix +=
      "; exec \"$@\"); echo $? >&3; } | cat >&4; } 2>&1 | cat >&6; } 3>&1 ); "
      "return \"$status\"; }; limited";
  return prefix;
}

// The Y file name of an X-file name: its first character replaced by 'Y'.
inline std::string YName(const std::string& xname) {
  std::string name = xname;  // built in place: GCC 12 warns falsely on "Y" + std::string
  if (!name.empty()) name[0] = 'Y';
  return name;
}

// Standard error's lines without their trailing source position; the
// context (the system's reason) stays.
inline std::vector<std::string> WithoutLocations(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.rfind(" [");
    if (at != std::string::npos && line.back() == ']') line.resize(at);
    lines.push_back(line);
  }
  return lines;
}

// The run's summary line up to its sample count, which the caller leaves out.
inline std::string SummaryWithoutSamples(size_t converted, size_t skipped) {
  const std::string text =
      ConvertSummaryText(static_cast<uint32_t>(converted), 0, static_cast<uint32_t>(skipped), 0);
  return text.substr(0, text.rfind(", "));
}

}  // namespace hardening

#endif  // HARDENING_SUPPORT_H
