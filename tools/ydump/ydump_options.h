// SPDX-License-Identifier: Apache-2.0
// Command-line options that ydump and y2mseed share.
#ifndef YDUMP_OPTIONS_H
#define YDUMP_OPTIONS_H

#include <cstdint>
#include <string>

// What YdumpTakeWindowOption made of an argument.
enum class YdumpWindowOption {
  kOther,  // not --start or --end: nothing read, nothing changed
  kTaken,  // a time read into *fromNs or *toNs
  kBad,    // --start or --end without a value or with one that is no time
};

// Reads the time-window option at argv[*index], if it is one: "--start TIME"
// or "--start=TIME" into *fromNs, "--end TIME" or "--end=TIME" into *toNs
// (times as YdumpParseTime reads them). A value given as the next argument
// moves *index on to it. On kBad, `error` says what is wrong, naming the
// option ("option --start needs a value", "--end: \"TEXT\" is not a UTC
// time ..."). Any other argument gives kOther and changes nothing.
YdumpWindowOption YdumpTakeWindowOption(int argc, char** argv, int* index, int64_t* fromNs,
                                        int64_t* toNs, std::string* error);

#endif  // YDUMP_OPTIONS_H
