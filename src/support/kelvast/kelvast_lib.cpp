// SPDX-License-Identifier: Apache-2.0
// Library start-up and the program's identity.
#include "kelvast_lib.h"
#include "kelvast_internal.h"

// One settings object, made on the first call and shared by every caller; the start-up and program
// calls write it, the getters read it.
KelvastSettings& KelvastState() {
  static KelvastSettings settings;
  return settings;
}

// Stores the values as given and always returns 0; a zero budget or largest block means no limit.
int LibStartup(uint32_t memoryBudget, uint32_t largestBlock, int consoleOutput) {
  KelvastSettings& s = KelvastState();
  s.memoryBudget = memoryBudget;
  s.largestBlock = largestBlock;
  s.consoleOutput = consoleOutput;
  return 0;
}

void LibSetProgram(int programNumber, const char* name) {
  KelvastSettings& s = KelvastState();
  s.programNumber = programNumber;
  // A null name leaves the previous name in place.
  if (name != nullptr) s.programName = name;
}

int LibProgramNumber(void) { return KelvastState().programNumber; }
const char* LibProgramName(void) { return KelvastState().programName; }
