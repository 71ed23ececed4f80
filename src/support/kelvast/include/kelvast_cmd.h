// SPDX-License-Identifier: Apache-2.0
// Command-line parsing against an option table, usage text and help list.
#ifndef KELVAST_CMD_H
#define KELVAST_CMD_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#pragma pack(push, 1)
// One row of an option table. An option is a switch row followed by its
// parameter row; both carry the option's letter.
struct CmdOption {
  int32_t isParameter;   // 1 on a parameter row, 0 on a switch row
  int32_t isSwitch;      // 1 on a switch row, 0 on a parameter row
  int32_t switchLetter;  // the option's letter, e.g. 'i'
  int32_t reserved12;    // 0
  uint8_t reserved16;    // 0
  int32_t helpCode;      // code of the option's help-table row (200, 201, ...)
  int32_t valueType;     // 2: switch (flag), 6: text parameter
  char scanFormat[5];    // "%hd" on a switch row, "%s" on a parameter row
  char name[30];         // label, e.g. "X-FilePathname"
  char defaultText[40];  // the value when the option is not given
  const char* value;     // set by CmdParseCmdLine; null before
  int32_t reserved;      // 0
};

// One row of a help table; a row with code 0 ends the table.
struct CmdHelpEntry {
  int32_t code;
  const char* text;
};
#pragma pack(pop)

static_assert(offsetof(CmdOption, switchLetter) == 8);
static_assert(offsetof(CmdOption, reserved16) == 16);
static_assert(offsetof(CmdOption, helpCode) == 17);
static_assert(offsetof(CmdOption, valueType) == 21);
static_assert(offsetof(CmdOption, scanFormat) == 25);
static_assert(offsetof(CmdOption, name) == 30);
static_assert(offsetof(CmdOption, defaultText) == 60);
static_assert(offsetof(CmdOption, value) == 100);
static_assert(offsetof(CmdOption, reserved) == 100 + sizeof(void*));
static_assert(sizeof(CmdOption) == 104 + sizeof(void*));
static_assert(offsetof(CmdHelpEntry, text) == 4);
static_assert(sizeof(CmdHelpEntry) == 4 + sizeof(void*));

// Result codes of CmdParseCmdLine.
inline constexpr uint32_t kCmdOk = 0;
inline constexpr uint32_t kCmdUsage = 100;        // "-?"
inline constexpr uint32_t kCmdHelp = 101;         // "-h" or "--help"
inline constexpr uint32_t kCmdUsageLong = 102;    // "--usage"
inline constexpr uint32_t kCmdUnknownOption = 1;  // an option the table does not have
inline constexpr uint32_t kCmdMissingValue = 2;   // "-i" or "-o" at the end
inline constexpr uint32_t kCmdStrayArgument = 3;  // an argument that is no option
inline constexpr uint32_t kCmdUnknownHelp = 4;    // "-h x" for an option x the table lacks

// Parses argv[1..argc-1] against `table` (`rows` rows).
//   -X VALUE, -XVALUE    sets the value of option X (the last one given wins)
//   -?                   usage (100);  --usage: usage (102)
//   -h, --help           help list (101)
//   -h X, -hX, --help X  help on option X: the helpCode of X's rows (200, 201, ...)
// Before parsing, every row's `value` is set to its defaultText; a switch
// row's value becomes "1" when its option is given. Returns null on success,
// else the address of a result code (valid until the next call). On a
// failure it first writes one line to stderr that says what was wrong.
const uint32_t* CmdParseCmdLine(int argc, char** argv, CmdOption* table, int rows);

// A long option, such as "--sync": `name` is its whole spelling, dashes
// included; `description` is its line in the usage text; `*set` becomes 1
// when the command line has it, and is 0 otherwise. With `value`, the option
// takes one ("--report FILE" or "--report=FILE"; the last one given wins):
// `*value` is it, or null when the option is not given; the usage text shows
// it as `valueName`.
struct CmdLongFlag {
  const char* name;
  const char* description;
  int* set;
  const char** value = nullptr;
  const char* valueName = nullptr;
};

// CmdParseCmdLine with `flagCount` long flags besides the table: an argument
// that spells one of `flags` exactly sets it, wherever it stands among the
// options (one that takes a value takes the next argument, whatever it
// spells, or the text after '='; at the end it is a missing value, 2).
// Every other argument is parsed as above, so that a long option not among
// `flags` (also a value given to a flag without one, "--sync=1") is an
// unknown option, and a value after -X is taken as it is, even when it
// spells a flag. Help on a flag ("-h --sync") is the usage text (100),
// which describes it.
const uint32_t* CmdParseCmdLine(int argc, char** argv, CmdOption* table, int rows,
                                const CmdLongFlag* flags, int flagCount);

// CmdParseCmdLine with flags, but writing nothing: for a look at the command
// line before anything is printed (whether it asks for the version, a flag
// that the parse reaches before it ends). The results are as
// CmdParseCmdLine's; a later CmdParseCmdLine starts afresh.
const uint32_t* CmdParseCmdLineQuietly(int argc, char** argv, CmdOption* table, int rows,
                                       const CmdLongFlag* flags, int flagCount);

// Writes a usage text built from `table` to `out`; `programPath` is argv[0].
void CmdPrintUsage(FILE* out, const CmdOption* table, int rows, const char* programPath);

// The usage text with `flagCount` long flags: each after the options in the
// first line, and on a line of its own with its description after theirs.
void CmdPrintUsage(FILE* out, const CmdOption* table, int rows, const char* programPath,
                   const CmdLongFlag* flags, int flagCount);

// Writes the help list: every row's text up to the end row, then the end
// row's text. `tableBytes` is the table's size in bytes.
void CmdPrintHelp(FILE* out, const CmdHelpEntry* table, size_t tableBytes);

#endif  // KELVAST_CMD_H
