// SPDX-License-Identifier: Apache-2.0
// Every program's --version and --help, one row per program: the version is
// one line, the program's name and the release CMake's project() gives, and
// --help names every option its man page describes under OPTIONS.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quorvale_version.h"
#include "test_files.h"

namespace {

struct Program {
  const char* name;
  const char* path;  // empty when the build leaves the program out
  const char* version;
};

#ifndef Y2MSEED_BIN
#define Y2MSEED_BIN ""
#endif

// quorvale's name is the package's; the tools add it, GNU style.
const Program kPrograms[] = {
    {"quorvale", QUORVALE_BIN, "quorvale " QUORVALE_VERSION "\n"},
    {"xgen", XGEN_BIN, "xgen (quorvale) " QUORVALE_VERSION "\n"},
    {"ydump", YDUMP_BIN, "ydump (quorvale) " QUORVALE_VERSION "\n"},
    {"y2mseed", Y2MSEED_BIN, "y2mseed (quorvale) " QUORVALE_VERSION "\n"},
};

void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

// The man page source of `page`.
std::string ManPageSource(const std::string& page) {
  return std::string(QUORVALE_SOURCE_DIR) + "/docs/man/" + page + ".1.scd";
}

// The options (-x, --word) that the OPTIONS section of a man page's scdoc
// source describes: the bold words at the start of its entries.
std::set<std::string> ManPageOptions(const std::string& page) {
  std::ifstream in(ManPageSource(page));
  std::set<std::string> options;
  const std::regex bold(R"(\*(-[A-Za-z?]|--[a-z][a-z-]*)[* ])");
  bool inOptions = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("# ", 0) == 0) inOptions = line == "# OPTIONS";
    if (!inOptions || line.rfind("*-", 0) != 0) continue;
    for (std::sregex_iterator it(line.begin(), line.end(), bold), end; it != end; ++it) {
      options.insert((*it)[1]);
    }
  }
  return options;
}

// Whether `text` names `option` as a word of its own.
bool Names(const std::string& text, const std::string& option) {
  const auto partOfWord = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
  };
  for (size_t at = text.find(option); at != std::string::npos; at = text.find(option, at + 1)) {
    const size_t after = at + option.size();
    if ((at == 0 || !partOfWord(text[at - 1])) &&
        (after == text.size() || !partOfWord(text[after])))
      return true;
  }
  return false;
}

class ProgramAnswers : public ::testing::TestWithParam<Program> {
 protected:
  testfs::RunResult Run(const std::vector<std::string>& args) {
    return testfs::RunProgram(GetParam().path, args, dir_.path().string());
  }
  testfs::TempDir dir_;
};

TEST_P(ProgramAnswers, VersionOnOneLine) {
  if (*GetParam().path == '\0') GTEST_SKIP() << GetParam().name << " is not built (no libmseed)";
  const testfs::RunResult run = Run({"--version"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, GetParam().version);
  EXPECT_EQ(run.err, "");
}

TEST_P(ProgramAnswers, HelpNamesEveryOptionOfTheManPage) {
  if (*GetParam().path == '\0') GTEST_SKIP() << GetParam().name << " is not built (no libmseed)";
  if (!std::ifstream(ManPageSource(GetParam().name))) {
    GTEST_SKIP() << "the man page source " << ManPageSource(GetParam().name)
                 << " cannot be read here (a build's tests run away from the sources)";
  }
  const std::set<std::string> options = ManPageOptions(GetParam().name);
  ASSERT_GE(options.size(), 4u) << "the man page's OPTIONS section was not found";
  ASSERT_TRUE(options.count("--help") && options.count("--version"));
  const testfs::RunResult run = Run({"--help"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  for (const std::string& option : options) {
    EXPECT_TRUE(Names(run.out, option)) << "--help does not name " << option << ":\n" << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramAnswers, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
