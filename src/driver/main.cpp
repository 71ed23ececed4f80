// SPDX-License-Identifier: Apache-2.0
#include <cstdlib>

#include "driver.h"
#include "kelvast_lib.h"

// The process exits with DriverRun's result; the console is prepared before the run can print
// anything.
int main(int argc, char** argv) {
  LibPrepareConsole();
  std::exit(DriverRun(argc, argv));
}
