// SPDX-License-Identifier: Apache-2.0
// The command-line parser against a two-option table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "kelvast.h"

namespace {

struct Parsed {
  const uint32_t* result;
  std::string input;
  std::string output;
  std::string err;
};

// The long flag the parses below know, and what the last parse set it to.
int g_sync = -1;
const CmdLongFlag kFlags[] = {{"--sync", "flush", &g_sync}};

// With `quietly`, CmdParseCmdLineQuietly (with the flags).
Parsed Parse(std::vector<std::string> args, bool withFlags = false, bool quietly = false,
             const CmdLongFlag* flags = kFlags, int flagCount = 1) {
  static CmdOption table[4] = {
      {0, 1, 'i', 0, 0, 200, 2, "%hd", "Input", "0", nullptr, 0},
      {1, 0, 'i', 0, 0, 200, 6, "%s", "X-FilePathname", "xdata\\X*", nullptr, 0},
      {0, 1, 'o', 0, 0, 201, 2, "%hd", "Output", "0", nullptr, 0},
      {1, 0, 'o', 0, 0, 201, 6, "%s", "OutputPath", "ydata\\", nullptr, 0},
  };
  static std::vector<std::string> storage;
  storage = std::move(args);
  storage.insert(storage.begin(), "quorvale");
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  testing::internal::CaptureStderr();
  Parsed parsed;
  const int argc = static_cast<int>(argv.size());
  if (quietly) {
    parsed.result = CmdParseCmdLineQuietly(argc, argv.data(), table, 4, flags, flagCount);
  } else {
    parsed.result = withFlags ? CmdParseCmdLine(argc, argv.data(), table, 4, flags, flagCount)
                              : CmdParseCmdLine(argc, argv.data(), table, 4);
  }
  parsed.err = testing::internal::GetCapturedStderr();
  parsed.input = table[1].value != nullptr ? table[1].value : "(null)";
  parsed.output = table[3].value != nullptr ? table[3].value : "(null)";
  return parsed;
}

uint32_t Code(const Parsed& p) { return p.result == nullptr ? 0 : *p.result; }

TEST(CmdTest, ValuesDefaultsAndLastOccurrence) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string output;
  };
  const Case cases[] = {
      {{}, "xdata\\X*", "ydata\\"},
      {{"-i", "in/X*"}, "in/X*", "ydata\\"},
      {{"-iin/X*", "-oout"}, "in/X*", "out"},
      {{"-o", "a", "-o", "b"}, "xdata\\X*", "b"},
      {{"-i", "-weird"}, "-weird", "ydata\\"},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.args);
    EXPECT_EQ(p.result, nullptr);
    EXPECT_EQ(p.input, c.input);
    EXPECT_EQ(p.output, c.output);
    EXPECT_EQ(p.err, "");
  }
}

TEST(CmdTest, RequestsAndFailures) {
  struct Case {
    std::vector<std::string> args;
    uint32_t code;
    const char* complaint;  // part of the stderr line, "" for none
  };
  const Case cases[] = {
      {{"-?"}, kCmdUsage, ""},
      {{"--usage"}, kCmdUsageLong, ""},
      {{"-h"}, kCmdHelp, ""},
      {{"--help"}, kCmdHelp, ""},
      {{"-h", "i"}, 200, ""},
      {{"-hi"}, 200, ""},
      {{"-h", "-o"}, 201, ""},
      {{"--help", "o"}, 201, ""},
      // The options named are the table's own.
      {{"-h", "x"}, kCmdUnknownHelp, "'x' (the options are -i and -o)"},
      {{"-x"}, kCmdUnknownOption, "-x"},
      {{"--verbose"}, kCmdUnknownOption, "--verbose"},
      {{"-i"}, kCmdMissingValue, "-i"},
      {{"-i", "xdata/X1", "xdata/X2"}, kCmdStrayArgument, "quote"},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.args);
    EXPECT_EQ(Code(p), c.code) << c.args[0];
    if (c.complaint[0] == '\0') {
      EXPECT_EQ(p.err, "");
    } else {
      EXPECT_NE(p.err.find(c.complaint), std::string::npos) << p.err;
      EXPECT_EQ(p.err.back(), '\n');
      EXPECT_EQ(p.err.find('\n'), p.err.size() - 1) << "one line";
    }
  }
}

// A long flag is set wherever it stands among the options, and only when it
// is spelt exactly; a value after -i or -o stays a value. Every other
// argument parses as it does without flags.
TEST(CmdTest, LongFlags) {
  struct Case {
    std::vector<std::string> args;
    uint32_t code;
    int sync;
    std::string input;
    std::string output;
  };
  const Case cases[] = {
      {{}, kCmdOk, 0, "xdata\\X*", "ydata\\"},
      {{"--sync"}, kCmdOk, 1, "xdata\\X*", "ydata\\"},
      {{"-i", "in/X*", "--sync", "-oout"}, kCmdOk, 1, "in/X*", "out"},
      {{"--sync", "-i", "in/X*", "--sync"}, kCmdOk, 1, "in/X*", "ydata\\"},
      {{"-o", "--sync"}, kCmdOk, 0, "xdata\\X*", "--sync"},
      {{"--sync", "-?"}, kCmdUsage, 1, "", ""},
      {{"--sync=1"}, kCmdUnknownOption, 0, "", ""},
      {{"--SYNC"}, kCmdUnknownOption, 0, "", ""},
      {{"--syn"}, kCmdUnknownOption, 0, "", ""},
      {{"-sync"}, kCmdUnknownOption, 0, "", ""},
      {{"--"}, kCmdUnknownOption, 0, "", ""},
      {{"--sync", "-i"}, kCmdMissingValue, 1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + " ...");
    g_sync = -1;
    const Parsed p = Parse(c.args, true);
    EXPECT_EQ(Code(p), c.code);
    EXPECT_EQ(g_sync, c.sync);
    if (c.code == kCmdOk) {
      EXPECT_EQ(p.input, c.input);
      EXPECT_EQ(p.output, c.output);
      EXPECT_EQ(p.err, "");
    }
    // Quietly: the same results, and nothing on stderr (also for a failure).
    g_sync = -1;
    const Parsed quiet = Parse(c.args, true, true);
    EXPECT_EQ(Code(quiet), c.code);
    EXPECT_EQ(g_sync, c.sync);
    EXPECT_EQ(quiet.err, "");
    // The same command line without the flag known: --sync is unknown, all
    // else as before.
    const Parsed plain = Parse(c.args);
    const bool mentions =
        std::find(c.args.begin(), c.args.end(), std::string("--sync")) != c.args.end();
    EXPECT_EQ(Code(plain), mentions && c.args[0] != "-o" ? kCmdUnknownOption : c.code);
  }

  // Help on a flag is the usage text, which describes it; unknown without it.
  for (const char* help : {"-h", "--help"}) {
    EXPECT_EQ(Code(Parse({help, "--sync"}, true)), kCmdUsage);
    EXPECT_EQ(Code(Parse({help, "--sync"})), kCmdUnknownHelp);
  }
}

// A long option with a value takes the next argument, whatever it spells, or
// the text after '='; the last one given wins; at the end its value is
// missing. Its usage line names the value.
TEST(CmdTest, LongOptionWithValue) {
  int report = -1;
  const char* value = "unset";
  const CmdLongFlag flags[] = {{"--sync", "flush", &g_sync},
                               {"--report", "report", &report, &value, "FILE"}};
  struct Case {
    std::vector<std::string> args;
    uint32_t code;
    int set;
    const char* value;  // null: none
    std::string input;
  };
  const Case cases[] = {
      {{}, kCmdOk, 0, nullptr, "xdata\\X*"},
      {{"--report", "r.json"}, kCmdOk, 1, "r.json", "xdata\\X*"},
      {{"--report=r.json", "-i", "a"}, kCmdOk, 1, "r.json", "a"},
      {{"--report", "-"}, kCmdOk, 1, "-", "xdata\\X*"},
      {{"--report", "-i", "-i", "b"}, kCmdOk, 1, "-i", "b"},
      {{"--report=", "--report", "x", "--report=y"}, kCmdOk, 1, "y", "xdata\\X*"},
      {{"-i", "--report", "--sync"}, kCmdOk, 0, nullptr, "--report"},
      {{"--report"}, kCmdMissingValue, 1, nullptr, ""},
      {{"--reportx"}, kCmdUnknownOption, 0, nullptr, ""},
      {{"--sync=x"}, kCmdUnknownOption, 0, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + " ...");
    for (const bool quietly : {false, true}) {
      report = -1;
      value = "unset";
      const Parsed p = Parse(c.args, true, quietly, flags, 2);
      EXPECT_EQ(Code(p), c.code);
      if (c.code == kCmdMissingValue) {
        const bool complained =
            p.err.find("missing value after option '--report'\n") != std::string::npos;
        EXPECT_EQ(complained, !quietly) << p.err;
        continue;
      }
      if (c.code != kCmdOk) continue;
      EXPECT_EQ(report, c.set);
      EXPECT_EQ(value == nullptr ? "(null)" : value, std::string(c.value ? c.value : "(null)"));
      EXPECT_EQ(p.input, c.input);
    }
  }
  const CmdOption table[2] = {
      {0, 1, 'i', 0, 0, 200, 2, "%hd", "Input", "0", nullptr, 0},
      {1, 0, 'i', 0, 0, 200, 6, "%s", "X-FilePathname", "xdata\\X*", nullptr, 0},
  };
  testing::internal::CaptureStdout();
  CmdPrintUsage(stdout, table, 2, "prog", flags, 2);
  std::fflush(stdout);
  const std::string usage = testing::internal::GetCapturedStdout();
  EXPECT_NE(usage.find("Usage: prog [-i X-FilePathname] [--sync] [--report FILE]\n"),
            std::string::npos)
      << usage;
  EXPECT_NE(usage.find("\n  --report FILE       report\n"), std::string::npos) << usage;
}

// The usage text lists a long flag after the options; without flags it is
// as it always was.
TEST(CmdTest, UsageWithLongFlags) {
  const CmdOption table[2] = {
      {0, 1, 'i', 0, 0, 200, 2, "%hd", "Input", "0", nullptr, 0},
      {1, 0, 'i', 0, 0, 200, 6, "%s", "X-FilePathname", "xdata\\X*", nullptr, 0},
  };
  const std::string tail =
      "\n  -?                  this usage text\n"
      "  -h, --help          help on every option\n"
      "  -h LETTER           help on one option (for example -h i)\n";
  testing::internal::CaptureStdout();
  CmdPrintUsage(stdout, table, 2, "prog");
  CmdPrintUsage(stdout, table, 2, "prog", kFlags, 1);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Usage: prog [-i X-FilePathname]\n\n"
            "  -i X-FilePathname   default: xdata\\X*\n" +
                tail +
                "Usage: prog [-i X-FilePathname] [--sync]\n\n"
                "  -i X-FilePathname   default: xdata\\X*\n"
                "  --sync              flush\n" +
                tail);
}

}  // namespace
