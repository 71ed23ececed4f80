// SPDX-License-Identifier: Apache-2.0
// CmdParseCmdLine on arbitrary argument vectors (arguments separated by NUL
// bytes in the input), with quorvale's option table and long flags as the
// driver parses them, and the driver's handling of its result.
//
// No crash; the result is success or one of the parser's documented codes
// (a help code of one of the table's options included); after a success
// every setting is a NUL-terminated text and --sync is 0 or 1; the driver
// goes on exactly after a success, answers usage and help requests with exit
// code 0 and every failure with exit code 1. (Run with -close_fd_mask=3: the
// parser and the driver print.)
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver.h"
#include "kelvast.h"
#include "options.h"

namespace {

// Whether `code` is the help code of one of the option table's rows.
bool IsOptionHelp(uint32_t code) {
  for (int i = 0; i + 1 < kHelpRows; ++i) {
    if (static_cast<uint32_t>(HelpTable[i].code) == code) return true;
  }
  return false;
}

// The exit code the driver must give for a parse result code.
int ExpectedAction(uint32_t code) {
  if (IsOptionHelp(code)) return 0;
  switch (code) {
    case kCmdOk:
      return kDriverContinue;
    case kCmdUsage:
    case kCmdHelp:
    case kCmdUsageLong:
      return 0;
    case kCmdUnknownOption:
    case kCmdMissingValue:
    case kCmdStrayArgument:
    case kCmdUnknownHelp:
      return 1;
    default:
      std::abort();  // a code the parser does not document
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args{"quorvale"};
  std::string current;
  for (size_t i = 0; i < size && args.size() < 64; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (!current.empty()) args.push_back(current);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const uint32_t* result = CmdParseCmdLine(static_cast<int>(args.size()), argv.data(), OptionTable,
                                           kOptionRows, LongFlags, kLongFlagCount);
  const uint32_t code = result == nullptr ? kCmdOk : *result;
  if (code == kCmdOk) {
    volatile size_t length = 0;
    for (const int row : {kInputRow, kOutputRow, kJobsRow}) {
      if (OptionTable[row].value == nullptr) std::abort();
      length = length + std::strlen(OptionTable[row].value);
    }
    if (SyncRequested != 0 && SyncRequested != 1) std::abort();
  }
  if (DriverHandleParseResult(result, argv[0]) != ExpectedAction(code)) std::abort();
  return 0;
}
