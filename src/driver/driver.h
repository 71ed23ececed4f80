// SPDX-License-Identifier: Apache-2.0
// quorvale's run driver: banner, start-up, command line, settings echo and
// the search that hands every match to ConvertXFile.
#ifndef QUORVALE_DRIVER_H
#define QUORVALE_DRIVER_H

#include <cstdint>

#include "quorvale_version.h"

inline constexpr const char* kProgramName = "quorvale";
// The banner's spelling of the release, kept as it has always been written.
inline constexpr const char* kProgramVersion = "version 1.005";
// The release as --version gives it, from CMake's project() version.
inline constexpr const char* kProgramRelease = QUORVALE_VERSION;
inline constexpr const char* kProgramNotice =
    "Steim-1 seismic data decompressor, X-files to Y files";

// DriverHandleParseResult's answer when the run goes on.
inline constexpr int kDriverContinue = -1;

// Acts on a result of CmdParseCmdLine: null or code 0 -> kDriverContinue;
// 100, 102 -> usage on stdout, 0; 101 -> help list, 0; 200, 201 -> that
// option's help text and a newline, 0; any other code -> "Fatal error from
// CmdParseCmdLine, return %hu" (low 16 bits, no newline), 1.
int DriverHandleParseResult(const uint32_t* result, const char* programPath);

// Exit code of a run with --strict whose search ended with a match skipped
// or listed after the summary.
inline constexpr int kDriverExitNotClean = 2;

// The whole run; returns the exit code (0 when the search has ended or the
// command line reaches --version, which prints "quorvale RELEASE" alone, 1 after
// a command-line failure, or an output directory text that is empty or does
// not fit, or names no directory this process may create files in; with
// --strict, kDriverExitNotClean when a match was skipped or listed).
// A failed allocation inside a conversion exits with code 1 from there.
int DriverRun(int argc, char** argv);

#endif  // QUORVALE_DRIVER_H
