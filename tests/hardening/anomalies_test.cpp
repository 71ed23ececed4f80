// SPDX-License-Identifier: Apache-2.0
// Anomalies that leave the Y file as it is, through the program: a change
// of sample rate or source between XBlocks, a header record that disagrees
// with XBlock 1, sample times past the 64-bit nanosecond range. Each is
// warned once per place and the file listed after the summary; a clean file
// says nothing. Every row runs in both byte orders. The report tells each
// match's outcome and anomalies as JSON lines.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "convert.h"
#include "hardening_support.h"
#include "steim.h"
#include "test_files.h"
#include "xgen.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

constexpr uint32_t kPerBlock = 800;
constexpr int64_t kSecond = 1000000000;

// A run of XBlocks of one source and rate, `blocks` of kPerBlock samples.
struct Segment {
  XgenStation station;
  uint32_t blocks = 1;
};

// Segments that follow each other in time, the first at the default start:
// each begins where the one before ends.
std::vector<Segment> Continuous(std::vector<Segment> segments) {
  int64_t start = XgenStation{}.startTimeNs;
  for (Segment& segment : segments) {
    segment.station.startTimeNs = start;
    start += static_cast<int64_t>(segment.blocks * kPerBlock * 1e9 / segment.station.sampleRate);
  }
  return segments;
}

// An X-file of `segments` whose header record is made from `record`'s
// station (the first segment's when null) and then changed by `edit`.
void WriteX(const std::string& path, const std::vector<Segment>& segments, char order,
            const std::function<void(YHeaderRecord&)>& edit = nullptr) {
  Bytes blocks;
  uint32_t count = 0;
  uint64_t seed = 1;
  for (const Segment& segment : segments) {
    const uint32_t n = segment.blocks * kPerBlock;
    std::string error;
    ASSERT_TRUE(XgenEncodeBlocks(XgenMakeSignal(XgenSignal::kNoise, n, ++seed), segment.station,
                                 order != 'I', &blocks, &error, kPerBlock))
        << error;
    count += n;
  }
  YHeaderRecord record = XgenMakeRecord(segments.front().station, count);
  if (edit) edit(record);
  std::string error;
  ASSERT_TRUE(XgenWriteXFile(path.c_str(), record, order, blocks, &error)) << error;
}

XgenStation Station(const char* station, const char* channel, double rate) {
  XgenStation s;
  s.station = station;
  s.channel = channel;
  s.sampleRate = rate;
  return s;
}

struct Case {
  const char* name;
  std::function<void(const fs::path& x, char order)> make;  // X-files into x/
  Lines err;      // standard error without the source locations
  Lines summary;  // standard output from the summary line on
};

std::string Done(uint32_t converted, uint64_t samples) {
  return ConvertSummaryText(converted, 0, 0, samples);
}

std::vector<Case> Cases() {
  const XgenStation base;
  return {
      {"clean",
       [](const fs::path& x, char order) {
         WriteX((x / "Xa").string(), Continuous({{XgenStation{}, 3}}), order);
       },
       {},
       {Done(1, 2400)}},
      {"rate changes and changes back",
       [](const fs::path& x, char order) {
         WriteX((x / "Xa").string(),
                Continuous({{Station("XGEN", "HHZ", 100), 2},
                            {Station("XGEN", "HHZ", 50), 1},
                            {Station("XGEN", "HHZ", 100), 1}}),
                order);
       },
       {"quorvale: sample rate changes from 100 to 50 samples per second (x/Xa, XBlock 3)",
        "quorvale: sample rate changes from 50 to 100 samples per second (x/Xa, XBlock 4)"},
       {Done(1, 3200), "  x/Xa: 2 changes of sample rate between XBlocks"}},
      {"channel, then station change",
       [](const fs::path& x, char order) {
         WriteX((x / "Xa").string(),
                Continuous({{Station("XGEN", "HHZ", 100), 1},
                            {Station("XGEN", "HHN", 100), 2},
                            {Station("OTHER", "HHN", 100), 1}}),
                order);
       },
       {"quorvale: source changes from XX.XGEN.00.HHZ to XX.XGEN.00.HHN (x/Xa, XBlock 2)",
        "quorvale: source changes from XX.XGEN.00.HHN to XX.OTHER.00.HHN (x/Xa, XBlock 4)"},
       {Done(1, 3200),
        "  x/Xa: 2 changes of network, station, location or channel between XBlocks"}},
      {"header record disagrees with every XBlock",
       [](const fs::path& x, char order) {
         WriteX((x / "Xa").string(), Continuous({{XgenStation{}, 2}}), order, [](YHeaderRecord& r) {
           r.startTimeNs += int64_t{366} * 86400 * kSecond;
           r.sampleRate = 40;
           std::memcpy(r.station, "OTHER", 5);
         });
       },
       {"quorvale: header record's start time 2025-01-01T00:00:00Z differs from XBlock 1's "
        "2024-01-01T00:00:00Z (x/Xa, XBlock 1)",
        "quorvale: header record's sample rate 40 differs from XBlock 1's 100 samples per second "
        "(x/Xa, XBlock 1)",
        "quorvale: header record's source XX.OTHER.00.HHZ differs from XBlock 1's XX.XGEN.00.HHZ "
        "(x/Xa, XBlock 1)"},
       {Done(1, 1600),
        "  x/Xa: the header record disagrees with XBlock 1 in start time, sample rate, source"}},
      {"50 Hz XBlocks under a 100 Hz header record",
       [](const fs::path& x, char order) {
         WriteX((x / "Xa").string(), Continuous({{Station("XGEN", "HHZ", 50), 3}}), order,
                [](YHeaderRecord& r) { r.sampleRate = 100; });
       },
       {"quorvale: header record's sample rate 100 differs from XBlock 1's 50 samples per second "
        "(x/Xa, XBlock 1)"},
       {Done(1, 2400), "  x/Xa: the header record disagrees with XBlock 1 in sample rate"}},
      {"times past the 64-bit nanosecond range",
       [](const fs::path& x, char order) {
         WriteX((x / "Xa").string(), Continuous({{XgenStation{}, 1}}), order,
                [](YHeaderRecord& r) { r.startTimeNs = INT64_MAX - 5 * kSecond; });
       },
       {"quorvale: the time of the last sample passes the end of the 64-bit nanosecond range: "
        "800 samples at 100 samples per second from 2262-04-11T23:47:11.854775807Z (x/Xa)",
        "quorvale: header record's start time 2262-04-11T23:47:11.854775807Z differs from XBlock "
        "1's 2024-01-01T00:00:00Z (x/Xa, XBlock 1)"},
       {Done(1, 800), "  x/Xa: the header record disagrees with XBlock 1 in start time",
        "  x/Xa: sample times pass the end of the 64-bit nanosecond range"}},
      {"one kind after another, clean files unlisted",
       [base](const fs::path& x, char order) {
         WriteX((x / "Xa").string(),
                Continuous({{Station("XGEN", "HHZ", 100), 1}, {Station("XGEN", "HHE", 100), 1}}),
                order);
         WriteX((x / "Xb").string(), Continuous({{base, 2}}), order);
         WriteX((x / "Xc").string(),
                Continuous({{Station("XGEN", "HHZ", 100), 1}, {Station("XGEN", "HHZ", 20), 1}}),
                order);
       },
       {"quorvale: source changes from XX.XGEN.00.HHZ to XX.XGEN.00.HHE (x/Xa, XBlock 2)",
        "quorvale: sample rate changes from 100 to 20 samples per second (x/Xc, XBlock 2)"},
       {Done(3, 4800), "  x/Xc: 1 changes of sample rate between XBlocks",
        "  x/Xa: 1 changes of network, station, location or channel between XBlocks"}},
  };
}

// Standard output from the summary line on.
Lines SummaryLines(const std::string& out) {
  Lines lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (!lines.empty() || line.starts_with("Done: ")) lines.push_back(line);
  }
  return lines;
}

class EachAnomaly : public testing::TestWithParam<Case> {};

TEST_P(EachAnomaly, IsWarnedAndListedInBothByteOrders) {
  const Case& c = GetParam();
  for (const char order : {'I', 'M'}) {
    SCOPED_TRACE(std::string("byte order ") + order);
    testfs::TempDir dir;
    fs::create_directory(dir.path() / "x");
    fs::create_directory(dir.path() / "y");
    c.make(dir.path() / "x", order);
    const testfs::RunResult run =
        testfs::RunProgram(QUORVALE_BIN, {"-i", "x/X*", "-o", "y"}, dir.path().string());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(hardening::WithoutLocations(run.err), testfs::Native(c.err)) << run.err;
    EXPECT_EQ(SummaryLines(run.out), testfs::Native(c.summary)) << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Anomalies, EachAnomaly, testing::ValuesIn(Cases()), testfs::RowNamer());

// --strict: exit code 2 when a match was skipped or listed after the
// summary, 0 for a clean run, 1 still for fatal errors; without it the exit
// codes stay as they were.
TEST(Strict, ExitCodeTellsWhetherEveryMatchIsClean) {
  struct Row {
    const char* name;
    std::function<void(const fs::path& x)> make;
    int plain;
    int strict;
  };
  const auto clean = [](const fs::path& x) {
    WriteX((x / "Xa").string(), Continuous({{XgenStation{}, 2}}), 'I');
  };
  const Row rows[] = {
      {"clean", clean, 0, 0},
      {"nothing matches", [](const fs::path&) {}, 0, 0},
      {"a rate change",
       [&](const fs::path& x) {
         clean(x);
         WriteX((x / "Xb").string(),
                Continuous({{Station("XGEN", "HHZ", 100), 1}, {Station("XGEN", "HHZ", 50), 1}}),
                'M');
       },
       0, 2},
      {"a time gap",
       [&](const fs::path& x) {
         clean(x);
         std::vector<Segment> segments = Continuous({{XgenStation{}, 1}, {XgenStation{}, 1}});
         segments[1].station.startTimeNs += kSecond;
         WriteX((x / "Xb").string(), segments, 'I');
       },
       0, 2},
      {"a file skipped",
       [&](const fs::path& x) {
         clean(x);
         testfs::WriteText((x / "Xb").string(), "no X-file\n");
       },
       0, 2},
      {"an XBlock that fails its checks",
       [&](const fs::path& x) {
         clean(x);
         WriteX((x / "Xb").string(), Continuous({{XgenStation{}, 1}}), 'I');
         Bytes bytes = testfs::ReadFile((x / "Xb").string());
         bytes[hardening::kBodyOffset + kSteimXnOffset] ^= 1;  // Xn of XBlock 1
         testfs::WriteFile((x / "Xb").string(), bytes);
       },
       0, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testfs::TempDir dir;
    fs::create_directory(dir.path() / "x");
    fs::create_directory(dir.path() / "y");
    row.make(dir.path() / "x");
    for (const bool strict : {false, true}) {
      std::vector<std::string> args = {"-i", "x/X*", "-o", "y"};
      if (strict) args.insert(args.begin() + 2, "--strict");
      const testfs::RunResult run = testfs::RunProgram(QUORVALE_BIN, args, dir.path().string());
      EXPECT_EQ(run.exitCode, strict ? row.strict : row.plain) << strict << "\n" << run.err;
    }
  }
  // A fatal error stays 1.
  testfs::TempDir dir;
  const testfs::RunResult run = testfs::RunProgram(
      QUORVALE_BIN, {"--strict", "-i", "x/X*", "-o", "missing"}, dir.path().string());
  EXPECT_EQ(run.exitCode, 1);
}

// The report: one JSON line for every match in match order, the summary's
// counts, the same bytes with -j 1 and -j 4, and on standard output alone
// with "-".
TEST(Report, OneLineForEveryMatchInMatchOrder) {
  testfs::TempDir dir;
  for (const char* sub : {"a", "b", "y"}) fs::create_directory(dir.path() / sub);
  const fs::path a = dir.path() / "a";
  WriteX((a / "Xa").string(), Continuous({{XgenStation{}, 2}}), 'I');
  WriteX((a / "Xb").string(),
         Continuous({{Station("XGEN", "HHZ", 100), 1}, {Station("XGEN", "HHZ", 50), 1}}), 'M');
  std::vector<Segment> gap = Continuous({{XgenStation{}, 1}, {XgenStation{}, 1}});
  gap[1].station.startTimeNs += kSecond;
  WriteX((a / "Xc").string(), gap, 'I');
  testfs::WriteText((a / "Xd").string(), "no X-file\n");
  WriteX((a / "Xe").string(), Continuous({{XgenStation{}, 1}}), 'I');
  Bytes damaged = testfs::ReadFile((a / "Xe").string());
  damaged[hardening::kBodyOffset + kSteimXnOffset] ^= 1;  // Xn of XBlock 1
  testfs::WriteFile((a / "Xe").string(), damaged);
  std::string whyNot;
  const bool link = testfs::MakeSymlink("nowhere", a / "Xf", &whyNot);
  ASSERT_TRUE(link || !testfs::SetUpMustSucceed()) << whyNot;
  WriteX((dir.path() / "b" / "Xa").string(), Continuous({{XgenStation{}, 1}}), 'I');

  const auto json = [](const std::string& path) {
    return LogJsonString(testfs::Native(path).c_str());
  };
  const auto head = [&](const std::string& x, const std::string& y, const std::string& reason) {
    return "{\"x\":" + json(x) + ",\"y\":" + (y.empty() ? "null" : json(y)) + ",\"outcome\":" +
           (reason.empty() ? "\"converted\",\"reason\":null"
                           : "\"skipped\",\"reason\":" + LogJsonString(reason.c_str()));
  };
  const std::string gapText = ConvertTimeBreakText(false, kSecond, 100.0);
  Lines expected = {
      head("a/Xa", "y/Ya", "") + ",\"samples\":1600,\"anomalies\":[]}",
      head("a/Xb", "y/Yb", "") +
          ",\"samples\":1600,\"anomalies\":[{\"kind\":\"rate\",\"xblock\":2,\"detail\":\"sample "
          "rate changes from 100 to 50 samples per second\"}]}",
      head("a/Xc", "y/Yc", "") +
          ",\"samples\":1600,\"anomalies\":[{\"kind\":\"gap\",\"xblock\":2,\"detail\":" +
          LogJsonString(gapText.c_str()) + "}]}",
      head("a/Xd", "y/Yd",
           "WARNING: Reading Y file Header failed on " + testfs::Native("a/Xd") +
               ", file skipped (not a tagged file: no tag signature at byte 0)") +
          ",\"samples\":0,\"anomalies\":[]}",
      head("a/Xe", "y/Ye", "") +
          ",\"samples\":800,\"anomalies\":[{\"kind\":\"failed checks\",\"xblock\":1,",
  };
  if (link) {
    expected.push_back(head("a/Xf", "",
                            "WARNING: " + testfs::Native("a/Xf") +
                                " cannot be examined, file skipped (No such file or directory)") +
                       ",\"samples\":0,\"anomalies\":[]}");
  }
  expected.push_back(head("b/Xa", "",
                          "WARNING: Y file " + testfs::Native("y/Ya") +
                              " belongs to another X-file of this run, " + testfs::Native("b/Xa") +
                              " skipped") +
                     ",\"samples\":0,\"anomalies\":[]}");

  std::string first;
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    fs::remove_all(dir.path() / "y");
    fs::create_directory(dir.path() / "y");
    const testfs::RunResult run = testfs::RunProgram(
        QUORVALE_BIN, {"-i", "*/X*", "-o", "y", "-j", jobs, "--report", "r.jsonl"},
        dir.path().string());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string report = testfs::ReadText((dir.path() / "r.jsonl").string());
    std::istringstream in(report);
    Lines lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), expected.size()) << report;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_TRUE(lines[i].starts_with(expected[i])) << lines[i] << "\n" << expected[i];
    }
    const auto skipped = static_cast<uint32_t>(link ? 3 : 2);
    EXPECT_EQ(SummaryLines(run.out).at(0), ConvertSummaryText(4, 1, skipped, 1600 * 3 + 800));
    if (first.empty()) first = report;
    EXPECT_EQ(report, first);
    // On standard output, the report alone; the messages on stderr.
    const testfs::RunResult piped = testfs::RunProgram(
        QUORVALE_BIN, {"-i", "*/X*", "-o", "y", "-j", jobs, "--report", "-"}, dir.path().string());
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(testfs::Native(piped.out), testfs::Native(report)) << piped.out;
    EXPECT_NE(piped.err.find("Done: "), std::string::npos) << piped.err;
  }
  // Everything else ran; the entry the search passes over needs a link.
  if (!link) GTEST_SKIP() << "the search's skipped entry was not tried: " << whyNot;
}

// The report never takes the place of an input or of a Y file of its run,
// and a report that cannot be made ends the run before anything is written.
TEST(Report, NeverReplacesAnInputOrAYFile) {
  struct Row {
    const char* report;
    int exitCode;
    const char* says;
  };
  const Row rows[] = {
      {"x/Xa", 1, "would replace an X-file of this run, report not written"},
      {"y/Ya", 1, "would replace a Y file of this run, report not written"},
      {"nodir/r.jsonl", 1, "cannot write the report"},
      {"y/report.jsonl", 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.report);
    testfs::TempDir dir;
    fs::create_directory(dir.path() / "x");
    fs::create_directory(dir.path() / "y");
    WriteX((dir.path() / "x" / "Xa").string(), Continuous({{XgenStation{}, 1}}), 'I');
    const Bytes input = testfs::ReadFile((dir.path() / "x" / "Xa").string());
    // What a killed run left of the report is removed by the next.
    if (row.exitCode == 0)
      testfs::WriteText((dir.path() / "y" / ".report.jsonl.0123abcd.tmp").string(), "{");
    const testfs::RunResult run = testfs::RunProgram(
        QUORVALE_BIN, {"-i", "x/X*", "-o", "y", "--report", row.report}, dir.path().string());
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
    EXPECT_EQ(testfs::ReadFile((dir.path() / "x" / "Xa").string()), input);
    const bool converted = row.exitCode == 0 || std::string(row.report) != "nodir/r.jsonl";
    EXPECT_EQ(fs::exists(dir.path() / "y" / "Ya"), converted);
    if (std::string(row.report) == "y/Ya") {
      EXPECT_NE(testfs::ReadFile((dir.path() / "y" / "Ya").string()).size(), 0u);
      const std::string out = run.out;
      EXPECT_NE(out.find("Done: 1 X-files converted"), std::string::npos) << out;
    }
    for (const char* sub : {"x", "y"}) {
      for (const auto& entry : fs::directory_iterator(dir.path() / sub)) {
        EXPECT_NE(entry.path().filename().string()[0], '.') << "left " << entry.path();
      }
    }
  }
}

}  // namespace
