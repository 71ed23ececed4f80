// SPDX-License-Identifier: Apache-2.0
#include "ydump_options.h"

#include <string_view>

#include "ydump_time.h"

YdumpWindowOption YdumpTakeWindowOption(int argc, char** argv, int* index, int64_t* fromNs,
                                        int64_t* toNs, std::string* error) {
  const std::string_view arg = argv[*index];
  // Only the bare name or the name followed by '=' counts, so "--starts" or "--endX" falls through
  // to kOther and nothing changes.
  const bool isStart = arg == "--start" || arg.starts_with("--start=");
  const bool isEnd = arg == "--end" || arg.starts_with("--end=");
  if (!isStart && !isEnd) return YdumpWindowOption::kOther;
  const std::string_view name = isStart ? "--start" : "--end";
  std::string_view value;
  // The argument is longer than the bare name only in the '=' form, so skipping the name and the
  // '=' leaves the value; "--end=" leaves an empty value, which the parser then rejects.
  if (arg.size() > name.size()) {
    value = arg.substr(name.size() + 1);
  } else if (*index + 1 < argc) {
    // Advancing *index past the consumed value lets the caller's loop go on from the argument
    // after it.
    value = argv[++*index];
  } else {
    *error = "option " + std::string(name) + " needs a value";
    return YdumpWindowOption::kBad;
  }
  if (!YdumpParseTime(value, isStart ? fromNs : toNs)) {
    *error = std::string(name) + ": \"" + std::string(value) +
             "\" is not a UTC time YYYY-MM-DDTHH:MM:SS[.fraction] (1678-2261)";
    return YdumpWindowOption::kBad;
  }
  return YdumpWindowOption::kTaken;
}
