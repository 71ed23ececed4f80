// SPDX-License-Identifier: Apache-2.0
// Command-line parsing against an option table, usage text and help list.
#include <cstring>
#include <string>
#include <vector>

#include "kelvast_cmd.h"
#include "kelvast_internal.h"
#include "kelvast_log.h"

namespace {

uint32_t g_result = kCmdOk;
bool g_quiet = false;  // CmdParseCmdLineQuietly: no complaint on stderr

const uint32_t* Fail(uint32_t code) {
  g_result = code;
  return &g_result;
}

// One line on stderr that says what was wrong; stdout first, so that the
// banner stays ahead of it. The argument is escaped: it may be a name the
// shell expanded, holding any byte.
void Complain(const char* what, const char* argument, const char* advice) {
  if (g_quiet) return;
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s '%s'%s\n", KelvastState().programName, what,
               LogEscapedText(argument).c_str(), advice);
}

// The parameter row of option `letter`, or null.
CmdOption* FindParameterRow(CmdOption* table, int rows, int letter) {
  for (int i = 0; i < rows; ++i) {
    if (table[i].isParameter == 1 && table[i].switchLetter == letter) return &table[i];
  }
  return nullptr;
}

void MarkSwitchRow(CmdOption* table, int rows, int letter) {
  for (int i = 0; i < rows; ++i) {
    if (table[i].isSwitch == 1 && table[i].switchLetter == letter) table[i].value = "1";
  }
}

// The options of `table` for a complaint: " (the options are -i, -o and -j)",
// " (the option is -i)" for one, "" for none.
std::string OptionList(const CmdOption* table, int rows) {
  std::vector<std::string> options;
  for (int i = 0; i < rows; ++i) {
    if (table[i].isParameter == 1)
      options.push_back(std::string("-") + static_cast<char>(table[i].switchLetter));
  }
  if (options.empty()) return "";
  if (options.size() == 1) return " (the option is " + options[0] + ")";
  std::string list = options[0];
  for (size_t i = 1; i + 1 < options.size(); ++i) list += ", " + options[i];
  return " (the options are " + list + " and " + options.back() + ")";
}

// "-h TOPIC": TOPIC is an option letter, with or without its dash.
const uint32_t* HelpOn(CmdOption* table, int rows, const char* topic) {
  const char* letter = topic[0] == '-' ? topic + 1 : topic;
  CmdOption* row = letter[0] != '\0' && letter[1] == '\0'
                       ? FindParameterRow(table, rows, static_cast<unsigned char>(letter[0]))
                       : nullptr;
  if (row == nullptr) {
    Complain("no help for unknown option", topic, OptionList(table, rows).c_str());
    return Fail(kCmdUnknownHelp);
  }
  return Fail(static_cast<uint32_t>(row->helpCode));
}

// The long flag that `arg` spells, or null; `*attached` is the text after
// '=' for a flag that takes a value ("--report=FILE"), else null.
const CmdLongFlag* FindFlag(const char* arg, const CmdLongFlag* flags, int flagCount,
                            const char** attached = nullptr) {
  for (int i = 0; i < flagCount; ++i) {
    const size_t length = std::strlen(flags[i].name);
    if (std::strncmp(arg, flags[i].name, length) != 0) continue;
    if (arg[length] == '\0') {
      if (attached != nullptr) *attached = nullptr;
      return &flags[i];
    }
    if (arg[length] == '=' && flags[i].value != nullptr) {
      if (attached != nullptr) *attached = arg + length + 1;
      return &flags[i];
    }
  }
  return nullptr;
}

bool IsFlag(const char* arg, const CmdLongFlag* flags, int flagCount) {
  return FindFlag(arg, flags, flagCount) != nullptr;
}

// What SetFlag did with an argument.
enum class FlagResult : uint8_t { kNone, kSet, kMissingValue };

// Sets the long flag that argv[*i] spells, taking its value (from the
// argument itself or the next one, moving *i past it).
FlagResult SetFlag(int argc, char** argv, int* i, const CmdLongFlag* flags, int flagCount) {
  const char* attached = nullptr;
  const CmdLongFlag* flag = FindFlag(argv[*i], flags, flagCount, &attached);
  if (flag == nullptr) return FlagResult::kNone;
  if (flag->value != nullptr) {
    if (attached == nullptr && *i + 1 >= argc) {
      Complain("missing value after option", argv[*i], "");
      return FlagResult::kMissingValue;
    }
    *flag->value = attached != nullptr ? attached : argv[++*i];
  }
  *flag->set = 1;
  return FlagResult::kSet;
}

}  // namespace

const uint32_t* CmdParseCmdLine(int argc, char** argv, CmdOption* table, int rows) {
  return CmdParseCmdLine(argc, argv, table, rows, nullptr, 0);
}

const uint32_t* CmdParseCmdLine(int argc, char** argv, CmdOption* table, int rows,
                                const CmdLongFlag* flags, int flagCount) {
  for (int i = 0; i < rows; ++i) table[i].value = table[i].defaultText;
  for (int i = 0; i < flagCount; ++i) {
    *flags[i].set = 0;
    if (flags[i].value != nullptr) *flags[i].value = nullptr;
  }

  for (int i = 1; i < argc; ++i) {
    const FlagResult flagged = SetFlag(argc, argv, &i, flags, flagCount);
    if (flagged == FlagResult::kMissingValue) return Fail(kCmdMissingValue);
    if (flagged == FlagResult::kSet) continue;
    const char* arg = argv[i];
    if (std::strcmp(arg, "-?") == 0) return Fail(kCmdUsage);
    if (std::strcmp(arg, "--usage") == 0) return Fail(kCmdUsageLong);
    if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
      if (i + 1 >= argc) return Fail(kCmdHelp);
      // A long flag's help is its line in the usage text.
      if (IsFlag(argv[i + 1], flags, flagCount)) return Fail(kCmdUsage);
      return HelpOn(table, rows, argv[i + 1]);
    }
    if (arg[0] == '-' && arg[1] == 'h' && FindParameterRow(table, rows, 'h') == nullptr) {
      return HelpOn(table, rows, arg + 2);
    }
    if (arg[0] != '-') {
      Complain("unexpected argument", arg,
               ": quote the input pattern, e.g. -i \"xdata/X*\", so that the shell does not "
               "expand it");
      return Fail(kCmdStrayArgument);
    }
    CmdOption* row = arg[1] != '\0' && arg[1] != '-'
                         ? FindParameterRow(table, rows, static_cast<unsigned char>(arg[1]))
                         : nullptr;
    if (row == nullptr) {
      Complain("unknown option", arg, " (-? shows the usage)");
      return Fail(kCmdUnknownOption);
    }
    const char* value = arg + 2;
    if (*value == '\0') {
      if (i + 1 >= argc) {
        Complain("missing value after option", arg, "");
        return Fail(kCmdMissingValue);
      }
      value = argv[++i];
    }
    row->value = value;
    MarkSwitchRow(table, rows, row->switchLetter);
  }
  return nullptr;
}

const uint32_t* CmdParseCmdLineQuietly(int argc, char** argv, CmdOption* table, int rows,
                                       const CmdLongFlag* flags, int flagCount) {
  g_quiet = true;
  const uint32_t* result = CmdParseCmdLine(argc, argv, table, rows, flags, flagCount);
  g_quiet = false;
  return result;
}

void CmdPrintUsage(FILE* out, const CmdOption* table, int rows, const char* programPath) {
  CmdPrintUsage(out, table, rows, programPath, nullptr, 0);
}

void CmdPrintUsage(FILE* out, const CmdOption* table, int rows, const char* programPath,
                   const CmdLongFlag* flags, int flagCount) {
  std::fprintf(out, "Usage: %s", LogEscapedText(programPath).c_str());
  for (int i = 0; i < rows; ++i) {
    const CmdOption& row = table[i];
    if (row.isParameter == 1) std::fprintf(out, " [-%c %s]", row.switchLetter, row.name);
  }
  for (int i = 0; i < flagCount; ++i) {
    if (flags[i].value != nullptr) {
      std::fprintf(out, " [%s %s]", flags[i].name, flags[i].valueName);
    } else {
      std::fprintf(out, " [%s]", flags[i].name);
    }
  }
  std::fprintf(out, "\n\n");
  for (int i = 0; i < rows; ++i) {
    const CmdOption& row = table[i];
    if (row.isParameter == 1) {
      std::fprintf(out, "  -%c %-16s default: %s\n", row.switchLetter, row.name, row.defaultText);
    }
  }
  for (int i = 0; i < flagCount; ++i) {
    std::string spelling = flags[i].name;
    if (flags[i].value != nullptr) spelling = spelling + ' ' + flags[i].valueName;
    std::fprintf(out, "  %-20s%s\n", spelling.c_str(), flags[i].description);
  }
  std::fprintf(out,
               "\n  -?                  this usage text\n"
               "  -h, --help          help on every option\n"
               "  -h LETTER           help on one option (for example -h i)\n");
}

void CmdPrintHelp(FILE* out, const CmdHelpEntry* table, size_t tableBytes) {
  const size_t rows = tableBytes / sizeof(CmdHelpEntry);
  for (size_t i = 0; i < rows; ++i) {
    std::fprintf(out, "%s\n", table[i].text);
    if (table[i].code == 0) break;
  }
}
