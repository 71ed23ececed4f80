// SPDX-License-Identifier: Apache-2.0
#include "options.h"

#include <algorithm>

#include "kelvast_lib.h"

namespace {

// Help text of code 200 in HelpTable, row 0; its length is pinned by a static_assert below, so any
// edit to it must update that count.
constexpr char kInputHelp[] =
    "\n"
    "-i ..........Input pathname of the compressed data files.\n"
    "\n"
    "             UNIX version:\n"
    "                 e.g. -i \"/home/qet/xdata/*\"\n"
    "\n"
    "             OS/2 version:\n"
    "                 e.g. -i D:\\KWBOS2\\XDATA\\*\n"
    "\n"
    "             Pathname can contain wildcards.\n"
    "\n"
    "             The default is:\n"
    "                 xdata\\X*.\n";

// Help text of code 201; its length is pinned too.
constexpr char kOutputHelp[] =
    "\n"
    "-o ..........Output path of the uncompressed data files.\n"
    "\n"
    "             UNIX version:\n"
    "                 e.g. -o /home/qet/ydata/\n"
    "\n"
    "             OS/2 version:\n"
    "                 e.g. -o D:\\VRO\\YDATA\\\n"
    "\n"
    "             The default is:\n"
    "                 ydata\\.\n";

// The stated default 0 matches OptionJobs, which turns 0 into one job per processor, at most
// kMaxJobs.
constexpr char kJobsHelp[] =
    "\n"
    "-j ..........Number of files converted at once.\n"
    "\n"
    "             0 takes one for each processor the program\n"
    "             may run on; 1 converts one file after the\n"
    "             other. Messages, Y files and the summary are\n"
    "             those of a run of one file at a time.\n"
    "\n"
    "             The default is:\n"
    "                 0.\n";

constexpr char kSyncHelp[] =
    "\n"
    "--sync ......Flush each Y file to stable storage before it\n"
    "             takes its name, and its directory after, so\n"
    "             that a crash leaves the old or the new file.\n"
    "\n"
    "             The default is:\n"
    "                 off.\n";

constexpr char kVersionHelp[] =
    "\n"
    "--version ...Print \"quorvale\" and the version on one line,\n"
    "             and nothing else, and end.\n";

constexpr char kStrictHelp[] =
    "\n"
    "--strict ....Exit code 2 when a file was skipped or is\n"
    "             listed after the summary; 0 when every file\n"
    "             is clean.\n"
    "\n"
    "             The default is:\n"
    "                 off.\n";

// The "-" case matches DriverReport::Open, which writes to stdout instead of creating a file.
constexpr char kReportHelp[] =
    "\n"
    "--report FILE\n"
    "             One JSON object a line for every file the\n"
    "             search found, in its order: x, y, outcome,\n"
    "             reason, samples, anomalies. - writes it to\n"
    "             standard output (messages then go to standard\n"
    "             error). The file takes its name when the run\n"
    "             ends.\n"
    "\n"
    "             The default is:\n"
    "                 none.\n";

constexpr char kHelpHelp[] =
    "\n"
    "-? ..........The usage text; also --usage.\n"
    "\n"
    "-h ..........This help on every option; also --help.\n"
    "             -h LETTER: help on one option, e.g. -h i.\n";

// sizeof counts the terminating NUL, hence the minus one; the two asserts fix the exact character
// counts of the -i and -o texts.
static_assert(sizeof kInputHelp - 1 == 306);
static_assert(sizeof kOutputHelp - 1 == 250);

}  // namespace

// Each option is a switch row followed by its parameter row.
CmdOption OptionTable[kOptionRows] = {
    {0, 1, 'i', 0, 0, 200, 2, "%hd", "Input", "0", nullptr, 0},
    {1, 0, 'i', 0, 0, 200, 6, "%s", "X-FilePathname", "xdata\\X*", nullptr, 0},
    {0, 1, 'o', 0, 0, 201, 2, "%hd", "Output", "0", nullptr, 0},
    {1, 0, 'o', 0, 0, 201, 6, "%s", "OutputPath", "ydata\\", nullptr, 0},
    {0, 1, 'j', 0, 0, 202, 2, "%hd", "Jobs", "0", nullptr, 0},
    {1, 0, 'j', 0, 0, 202, 6, "%s", "FilesAtOnce", "0", nullptr, 0},
};

// Rows before the end row stand in ascending code order from 200, so the row
// of code c stands at position c - 200.
const CmdHelpEntry HelpTable[kHelpRows] = {
    {200, kInputHelp},  {201, kOutputHelp},  {202, kJobsHelp},
    {203, kSyncHelp},   {204, kVersionHelp}, {205, kHelpHelp},
    {206, kStrictHelp}, {207, kReportHelp},  {0, "\nEnd of table"},
};

// These flags are written only through the pointers held in LongFlags; this file only gives them
// their starting values.
int SyncRequested = 0;
int VersionRequested = 0;
int StrictRequested = 0;
int ReportRequested = 0;
// Stays null until --report supplies its FILE argument through the pointer in LongFlags.
const char* ReportPath = nullptr;

// Each row pairs a flag with its help text and the int it sets; the --report row also names the
// char pointer that receives its argument and "FILE" as the argument's name.
const CmdLongFlag LongFlags[kLongFlagCount] = {
    {"--sync", "flush each Y file to stable storage before it takes its name", &SyncRequested},
    {"--version", "print the version alone and end", &VersionRequested},
    {"--strict", "exit code 2 when a file was skipped or is listed after the summary",
     &StrictRequested},
    {"--report", "one JSON line for every file found (- for standard output)", &ReportRequested,
     &ReportPath, "FILE"},
};

// Parses plain decimal digits only and writes *jobs only on success, so a rejected value leaves
// the caller's number untouched.
bool OptionJobs(const char* value, uint32_t* jobs) {
  uint32_t number = 0;
  // A null or empty value is rejected before any digit is read.
  if (value == nullptr || *value == '\0') return false;
  for (const char* p = value; *p != '\0'; ++p) {
    // Any non-digit, including a sign or a space, rejects the whole value; leading zeros pass, so
    // "007" gives 7.
    if (*p < '0' || *p > '9') return false;
    number = number * 10 + static_cast<uint32_t>(*p - '0');
    // Checking after every digit keeps number far from overflow: it can reach at most 64*10+9
    // before rejection, so "65" fails at 65 and "99999999999" fails at 99.
    if (number > kMaxJobs) return false;
  }
  *jobs = number != 0 ? number : std::min(LibProcessorCount(), kMaxJobs);
  return true;
}
