// SPDX-License-Identifier: Apache-2.0
// The option table and help table of quorvale's command line.
#ifndef QUORVALE_OPTIONS_H
#define QUORVALE_OPTIONS_H

#include "kelvast_cmd.h"

inline constexpr int kOptionRows = 6;
inline constexpr int kInputRow = 1;   // parameter row of -i
inline constexpr int kOutputRow = 3;  // parameter row of -o
inline constexpr int kJobsRow = 5;    // parameter row of -j
inline constexpr int kHelpRows = 9;

extern CmdOption OptionTable[kOptionRows];
extern const CmdHelpEntry HelpTable[kHelpRows];

// The long options beside the table: --sync sets SyncRequested to 1,
// --version VersionRequested, --strict StrictRequested, --report FILE
// ReportRequested and ReportPath (the parse sets them to 0 and null first).
inline constexpr int kLongFlagCount = 4;
extern int SyncRequested;
extern int VersionRequested;
extern int StrictRequested;
extern int ReportRequested;
extern const char* ReportPath;
extern const CmdLongFlag LongFlags[kLongFlagCount];

static_assert(sizeof(CmdOption) * kOptionRows == 6 * (104 + sizeof(void*)));
static_assert(sizeof(CmdHelpEntry) * kHelpRows == 9 * (4 + sizeof(void*)));

// The most files -j lets a run convert at once.
inline constexpr uint32_t kMaxJobs = 64;

// The number of files to convert at once that the -j text `value` asks
// for: 1 to kMaxJobs, or 0 for one per processor the process may run on
// (at most kMaxJobs). False when the text is no such number.
bool OptionJobs(const char* value, uint32_t* jobs);

#endif  // QUORVALE_OPTIONS_H
