// SPDX-License-Identifier: Apache-2.0
// Start-up: the library's bounds, the program's identity, the console, and
// the processors the process may run on.
#ifndef KELVAST_LIB_H
#define KELVAST_LIB_H

#include <cstdint>
#include <cstdio>

// Starts the library; the run's first call. The arguments:
//   memoryBudget   the most bytes that MemAllocHugeMem hands out at one time
//                  (blocks not yet released with MemFreeHugeMem), 0 = no bound;
//   largestBlock   the largest single block MemAllocHugeMem hands out,
//                  0 = no bound;
//   consoleOutput  1: messages go to the console (see LogMessage);
//                  0: they are dropped unless a sink is installed.
// quorvale passes 50000000, 1000000, 1. Calling it again resets the bounds
// (blocks already handed out still count against the budget). Returns 0.
int LibStartup(uint32_t memoryBudget, uint32_t largestBlock, int consoleOutput);

// Names the program for message lines. `programNumber` identifies the
// program within the tool family (quorvale is 3) and is kept for
// LibProgramNumber. `name` must stay valid for the run.
void LibSetProgram(int programNumber, const char* name);
int LibProgramNumber(void);
const char* LibProgramName(void);

// Makes the standard streams carry bytes unchanged, so that lines end in
// "\n" on every platform (on Windows: binary mode, and a console shows
// UTF-8). A program's first call; nothing to do on POSIX.
void LibPrepareConsole(void);

// Nonzero when `stream` (stdout, stderr) is a terminal, not a pipe or a file.
int LibIsTerminal(FILE* stream);

// The number of processors this process may run on (its affinity, as
// taskset or a batch system's binding sets it), at least 1. Asks the system
// on every call.
uint32_t LibProcessorCount(void);

#endif  // KELVAST_LIB_H
