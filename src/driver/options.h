// SPDX-License-Identifier: Apache-2.0
// The option table and help table of quorvale's command line.
#ifndef QUORVALE_OPTIONS_H
#define QUORVALE_OPTIONS_H

#include "kelvast.h"

inline constexpr int kOptionRows = 6;
inline constexpr int kInputRow = 1;   // parameter row of -i
inline constexpr int kOutputRow = 3;  // parameter row of -o
inline constexpr int kJobsRow = 5;    // parameter row of -j
inline constexpr int kHelpRows = 8;

extern CmdOption OptionTable[kOptionRows];
extern const CmdHelpEntry HelpTable[kHelpRows];

// The long options, which take no value, beside the table: --sync sets
// SyncRequested to 1, --version VersionRequested, --strict StrictRequested
// (the parse sets them to 0 first).
inline constexpr int kLongFlagCount = 3;
extern int SyncRequested;
extern int VersionRequested;
extern int StrictRequested;
extern const CmdLongFlag LongFlags[kLongFlagCount];

static_assert(sizeof(CmdOption) * kOptionRows == 6 * (104 + sizeof(void*)));
static_assert(sizeof(CmdHelpEntry) * kHelpRows == 8 * (4 + sizeof(void*)));

// The most files -j lets a run convert at once.
inline constexpr uint32_t kMaxJobs = 64;

// The number of files to convert at once that the -j text `value` asks
// for: 1 to kMaxJobs, or 0 for one per processor the process may run on
// (at most kMaxJobs). False when the text is no such number.
bool OptionJobs(const char* value, uint32_t* jobs);

#endif  // QUORVALE_OPTIONS_H
