// SPDX-License-Identifier: Apache-2.0
// kelvast: quorvale's support library.
//
// Start-up, command line, messages, memory blocks, path texts, wildcard file
// search, tagged-file access and byte reversal. Everything here is procedural:
// plain records, status codes (0 = success), no exceptions.
//
// System calls are confined to this library (one file per platform for each
// module that differs) so that a port touches only src/support/.
#ifndef KELVAST_H
#define KELVAST_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

// The printf flavour that the format checks use: the one of the C runtime
// the build links (mingw's own C99 printf on Windows, see
// __USE_MINGW_ANSI_STDIO), else the standard one.
#ifdef __MINGW_PRINTF_FORMAT
#define KELVAST_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define KELVAST_PRINTF_FORMAT printf
#endif

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

// Message classes; a message is sent only when MessageMask has its class bit.
inline constexpr uint32_t kMsgProgress = 0x2000;
inline constexpr uint32_t kMsgWarning = 0x4000;
inline constexpr uint32_t kMsgFatal = 0x8000;

// The classes that are shown: 0xE000 (progress, warning and fatal). The
// program never changes it; tests may, to check that a class is suppressed.
extern uint32_t MessageMask;

// Writes one message line, built from the printf-style `format` and its
// arguments. The three leading arguments are reserved and must be 0.
//
// `messageClass` is one of kMsgProgress, kMsgWarning, kMsgFatal; callers test
// MessageMask before calling, and LogMessage drops a message whose class bit
// is clear as well. `severity` is 0 or 1000 (1000 marks a fatal message of a
// tag operation); it is shown on the line when nonzero. `sourceFile` and
// `line` locate the call; `status` points at the caller's status word, whose
// value is shown when it is nonzero (`status` may be null).
//
// Layout (one line per message; a trailing newline of the text is dropped):
//   progress            -> stdout: "<text>"
//   warning and fatal   -> stderr, after stdout has been flushed:
//     "<program>: <text>[ (<context>)] [<file base name>:<line>[, status <n>][, severity <n>]]"
// The context is the one set with LogSetContext, if any. The text and the
// context are escaped with LogEscapedText (also for a sink and a capture),
// so that a name holding a newline cannot start a line of its own.
void LogMessage(uint32_t reserved0, uint32_t reserved1, uint32_t reserved2, uint32_t messageClass,
                uint32_t severity, const char* sourceFile, int line, const int32_t* status,
                const char* format, ...) __attribute__((format(KELVAST_PRINTF_FORMAT, 9, 10)));

// `text` made safe to show on one line: a newline, carriage return and tab
// become "\n", "\r" and "\t"; every other control character (bytes below
// 0x20, 0x7F, and U+0080 to U+009F) and every byte that is not part of valid
// UTF-8 (stray continuation bytes, overlong forms, surrogates, truncated
// sequences, values past U+10FFFF) becomes "\xHH" (two upper-case hex
// digits). Printable ASCII and valid UTF-8 pass unchanged, the backslash
// too: it separates Windows paths, so the form shows the bytes but cannot
// always be read back. For names printed outside LogMessage (the tools).
std::string LogEscapedText(const char* text);
inline std::string LogEscapedText(const std::string& text) { return LogEscapedText(text.c_str()); }

// `text` as a JSON string, quotes included: '"', '\' and control characters
// escaped ("\n", "\u001b"), valid UTF-8 as it is, and each byte that is not
// part of valid UTF-8 as "\udcHH" (a lone low surrogate: the form in which
// Python gives an undecodable file name, so that os.fsencode restores the
// bytes; other readers show U+FFFD). For reports that scripts read.
std::string LogJsonString(const char* text);

// Sends a message from the calling line when MessageMask has its class bit:
// LogMessage with the three reserved zeros, __FILE__ and __LINE__.
#define LOG_MESSAGE(messageClass, severity, status, ...)                                          \
  do {                                                                                            \
    if ((MessageMask & (messageClass)) != 0) {                                                    \
      LogMessage(0, 0, 0, (messageClass), (severity), __FILE__, __LINE__, (status), __VA_ARGS__); \
    }                                                                                             \
  } while (0)

// Sets the context that warning and fatal lines name until LogClearContext:
// `subject` (for example a file path; the pointer must stay valid) and, when
// `unitNumber` is nonzero, "<unitName> <unitNumber>" after it. The conversion
// uses it so that the decoder's warnings name the X-file and XBlock.
void LogSetContext(const char* subject, const char* unitName, uint32_t unitNumber);
// Changes only the unit number of the current context (cheap; no formatting).
void LogSetContextUnit(uint32_t unitNumber);
void LogClearContext(void);

// A sink receives every message that passes MessageMask instead of the
// console: class, severity, source base name, line, status value, the
// formatted text and the context text ("" when none). For tests and tools.
using LogSinkFn = void (*)(uint32_t messageClass, uint32_t severity, const char* sourceFile,
                           int line, int32_t status, const char* text, const char* context);
// Installs `sink` (null restores console output).
void LogSetSink(LogSinkFn sink);

// The last warning or fatal message a thread sent, as the console shows it
// without the program's name and the source place: its text, and its
// context ("" when none). For a caller that must say why something failed
// in a form of its own, such as a report.
struct LogWatcher {
  std::string text;
  std::string context;
  uint32_t count = 0;  // warning and fatal messages noted
};
// From now on the warning and fatal messages the calling thread sends (past
// MessageMask, captured or not) are noted in `*watcher`; null stops it.
// Returns the watcher that was set before, for the caller to restore.
LogWatcher* LogWatch(LogWatcher* watcher);

// With `toStderr`, progress messages go to standard error as well, so that
// standard output carries only what the program writes there itself (such
// as a report). Off at start.
void LogSetProgressToStderr(bool toStderr);

// A progress line on standard error while it is a terminal (never in a pipe
// or a log): `text` takes the place of the line shown, at most five times a
// second (a call in between is dropped). A message written to the console
// clears it first; the next call draws it again. LogProgressClear clears it
// for good, as before a run's summary.
void LogProgressLine(const char* text);
void LogProgressClear(void);

// Messages held back instead of written, so that a run converting several
// files at once can show each file's messages where a run of one file at a
// time would have shown them. Each message keeps what LogMessage formatted
// (its text and the context of the moment), so the order of the messages
// is all that changes.
struct LogCapture {
  struct Record {
    uint32_t messageClass;
    uint32_t severity;
    const char* sourceFile;  // a __FILE__ text, valid for the whole run
    int line;
    int32_t status;
    std::string text;
    std::string context;
  };
  std::vector<Record> records;
};
// From now on the messages of the calling thread go into `capture` (which
// must outlive the capturing), appended in the order they are sent; null
// writes them again. Contexts (LogSetContext) belong to their thread too.
void LogCaptureTo(LogCapture* capture);
// Writes the messages held in `capture` in order, exactly as LogMessage
// would have written them then (to the sink, if one is installed now), and
// empties it.
void LogReplay(LogCapture* capture);

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------
// Memory blocks
// ---------------------------------------------------------------------------

// Returns a block of `size` bytes, aligned to 64 bytes, or null when the
// block would pass the bounds set by LibStartup or the system has no memory.
// `line` and `sourceFile` locate the call (kept for leak reports).
void* MemAllocHugeMem(uint32_t size, int line, const char* sourceFile);
// Releases a block from MemAllocHugeMem; null is ignored.
void MemFreeHugeMem(void* block);
// Bytes handed out and not yet released.
size_t MemBytesInUse(void);

// ---------------------------------------------------------------------------
// Byte reversal: each reverses the bytes of one value in place.
// ---------------------------------------------------------------------------

inline void SwapUShort(uint16_t* value) {
  *value = static_cast<uint16_t>((*value >> 8) | (*value << 8));
}
inline void SwapShort(int16_t* value) {
  auto bits = static_cast<uint16_t>(*value);
  SwapUShort(&bits);
  *value = static_cast<int16_t>(bits);
}
inline void SwapULong(uint32_t* value) { *value = __builtin_bswap32(*value); }
inline void SwapLong(int32_t* value) {
  *value = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(*value)));
}

// ---------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------
// Path texts. Buffers are kPathBufferSize bytes (259 characters and the NUL).
// Both '/' and '\' separate; texts handed back use the native separator
// ('/' on POSIX, '\' on Windows).
// ---------------------------------------------------------------------------

inline constexpr size_t kPathBufferSize = 260;
inline constexpr size_t kPathMaxLength = kPathBufferSize - 1;
// The platform's own separator: '/' on POSIX, '\' on Windows.
extern const char kPathNativeSeparator;

// Copies `text` into `buffer` (kPathBufferSize bytes), turning either
// separator into the native one.
// Returns 0, or nonzero when the text does not fit; then `buffer` holds "".
int PathCopy(char* buffer, const char* text);
// Nonzero when `text` ends in '/' or '\'.
int PathEndsWithSeparator(const char* text);
// Appends the native separator to the text in `buffer` (kPathBufferSize
// bytes). Returns 0, or nonzero (text unchanged) when it would not fit.
int PathAppendSeparator(char* buffer);
// The file-name part of `path`: what follows its last separator.
const char* PathFileNamePart(const char* path);
// Writes the file-name part of `path`, NUL-terminated, at `destination`,
// which must have room for strlen(PathFileNamePart(path)) + 1 bytes.
void PathGetFileName(char* destination, const char* path);

// ---------------------------------------------------------------------------
// File search
// ---------------------------------------------------------------------------

// What tells one file from every other on the machine, whatever path names
// it: device and inode on POSIX, volume serial number and file index on
// Windows.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity& other) const = default;
};

// Delivers the next regular file that matches `pattern` into `buffer`
// (kPathBufferSize bytes) and returns nonzero; returns 0 when no match is
// left. `*handle` must be 0 before the first call, which stores a handle;
// the call that finds no match left releases the search state and sets the
// handle back to 0.
// Wildcards *, ? and [...] work in every part of the pattern; '\' separates
// like '/'. A wildcard does not match a name's leading '.'; letters match in
// either case on Windows only.
// Order, the same on every platform: the entries of each directory sorted
// byte by byte (the code points of their UTF-8 names), the directories
// walked depth first in that order; so "a/X1" comes before "a-b/X1".
// Matches are found as they are asked for: a directory is listed when the
// walk enters it (a file made in it later is not delivered; one made in a
// directory the walk has yet to enter is), and the search holds one listing
// per level of the pattern, not the list of its matches.
// Directories, link loops and other non-regular files are passed over
// silently. With a warning (the system's reason as its context), counted by
// FileFindSkipped and passed over: a directory that cannot be read, an entry
// of a listing that cannot be examined (a link that leads nowhere, no
// permission), a match whose path exceeds 259 characters, and on Windows a
// name that the system would read as another file (a trailing dot or space,
// a device name such as NUL or COM1). A name the pattern spells out without
// wildcards that does not exist is simply no match.
// `flags` is reserved and must be 0.
int FileFindNext(int32_t* handle, const char* pattern, char* buffer, int flags);

// Nonzero when the search behind `handle` lists one directory only, where
// its matches are (every directory part of the pattern is spelled without
// wildcards, the last part has one), and has listed it, finding none of
// the names that the last part matches to be a link (or of a kind the
// listing does not tell, which may be one). Such a search delivers the
// files it listed whatever is done meanwhile outside that directory: a run
// may then convert files while the search goes on. 0 otherwise, also
// before the first FileFindNext and after the search has ended.
int FileFindListsPlainFiles(int32_t handle);

// How many entries every search of the program has passed over with a
// warning so far (see FileFindNext).
uint32_t FileFindSkipped(void);

// Called with the path of each entry a search passes over with a warning,
// right after the warning (and `data` as given); on the thread that searches.
using FindSkipHook = void (*)(const char* path, void* data);
// Installs `hook` (null: none).
void FileFindSetSkipHook(FindSkipHook hook, void* data);

// Nonzero when the search behind `handle` would take an entry `name` of
// `directory` (a path text) for a candidate: `name` matches the pattern's
// last part, and `directory` is, after following links, one of the
// directories the pattern's directory parts lead to. A run asks it before
// a file it writes could replace an input of its search: a rename replaces
// only the entry of its own name, never a file behind a link, so the entry
// is all that matters. Directories alone are walked, once for a directory
// asked about; 0 once the search has ended.
int FileFindReaches(int32_t handle, const char* directory, const char* name);

// The file name `name` as the platform's file system compares names: letters
// A-Z in one case where it ignores their case (Windows), as given elsewhere.
std::string PathNameKey(const char* name);

// Nonzero when `path` (either separator) names an existing directory, after
// following links; 0 otherwise. A run that matched nothing uses it to tell
// a user who gave a directory for a pattern what to give instead.
int PathIsDirectory(const char* path);

// What FileFindMissingDirectory found.
enum class FindDirectoryState : uint8_t {
  kThere,          // a directory, or nothing to check (see below)
  kMissing,        // it does not exist
  kNotADirectory,  // it is there but no directory
};

// The directory of `pattern` that its search walks from: the pattern up to
// the last separator before its first wildcard (or before its last part
// when it has none), without trailing separators. When it leads nowhere,
// copies it into `buffer` (kPathBufferSize bytes) in the native separator
// and says so, with errno set to the system's reason (FileLastErrorText
// names it: "No such file or directory", "Not a directory", a link loop).
// kThere when it is a directory, when the pattern has no directory part or
// only a root, and when it cannot be examined for another reason (which the
// search reports). A run that matched nothing uses it to name the missing
// directory.
FindDirectoryState FileFindMissingDirectory(const char* pattern, char* buffer);

// Checks, once before a run writes anything, that `path` (either separator)
// names a directory in which this process may create files. Returns 0 when
// it does; otherwise -1, and FileLastErrorText gives the system's reason
// ("No such file or directory", "Not a directory", "Permission denied",
// "Read-only file system").
int PathCheckWritableDirectory(const char* path);

// Nonzero when `path` names a regular file (after following links) or
// nothing that can be examined; 0 when it names a directory, a device, a
// pipe or another file that is not regular.
int PathIsRegularOrAbsent(const char* path);

// One look at `path`: kAbsent when it names nothing; kPlain for a regular
// file that is itself no link (nor, on Windows, any other reparse point),
// with `*identity` as FileGetIdentity gives it; kOther for a link, a
// directory, a device, a pipe, or a path that cannot be examined. A run that
// converts several files at once writes a Y file beside the others only
// when its path is so plain that no other Y file can reach it.
enum class PathLook : uint8_t { kAbsent, kPlain, kOther };
PathLook PathLookPlain(const char* path, FileIdentity* identity);

// Nonzero when the paths `a` and `b` both name an existing file and it is the
// same file (same device and inode, on Windows the same volume and file
// index, after following links: a hard link or a symbolic link to a file
// counts as that file). 0 when either does not exist
// or cannot be examined. The texts are used as given, as fopen uses them, so
// that the answer concerns the very file that fopen would open.
int PathSameFile(const char* a, const char* b);

// Both answers about an output path from one look at it: nonzero when
// `output` names the same file as `input` (as PathSameFile(input, output)),
// else 0 with `*regularOrAbsent` set as PathIsRegularOrAbsent(output) would
// give it. Saves examining the output path twice for each file converted.
int PathCheckOutput(const char* input, const char* output, int* regularOrAbsent);

// Sets `*identity` to the identity of the file `path` names, after
// following links (on Windows also whatever letter case the path uses).
// Returns 0, or nonzero when the path names no file or it cannot be
// examined (FileLastErrorText says why).
int FileGetIdentity(const char* path, FileIdentity* identity);

// The system's reason why the latest file operation of this thread failed,
// as a short text for messages ("No such file or directory", "Permission
// denied", "Is a directory"). Call it right after the failed call, before
// anything else that may fail. The text stays valid until the next call on
// the same thread; the error itself is left as it was.
const char* FileLastErrorText(void);

// A whole file mapped into memory for reading: its bytes at `data`, `size`
// of them, until FileUnmap.
struct FileMapping {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
};
// Maps the regular file at `path` whole, read-only, for reading front to
// back (POSIX mmap, Windows a file mapping and its view). Returns 0, or -1
// when it cannot be opened or mapped, or is empty or no regular file
// (FileLastErrorText says why); the mapping is then empty. A file that
// shrinks while mapped makes reads past its new end fail as the system
// fails them (SIGBUS on POSIX): for inputs nobody changes meanwhile.
int FileMapRead(const char* path, FileMapping* mapping);
// Releases the mapping, if any, and empties it.
void FileUnmap(FileMapping* mapping);

// The position of `file` as a 64-bit offset (files beyond 2 GiB on hosts
// whose long is 32 bits), or -1 on failure.
int64_t FileTell64(FILE* file);

// Moves `file` to the 64-bit `offset` from `whence` (SEEK_SET, SEEK_CUR,
// SEEK_END), as fseek does. Returns 0, or -1 on failure.
int FileSeek64(FILE* file, int64_t offset, int whence);

// The size of the file behind `file` as the file system knows it, or -1.
// One call, no seek: the stream's read buffer stays valid. Data the stream
// still buffers for writing is not counted; a stream that is read after
// being written has been flushed or positioned in between, as C requires.
// A stream without a descriptor (fmemopen, fopencookie) is measured by
// seeking to its end and back instead, which writes out what it buffers;
// its position and end-of-file indicator stay as they were.
int64_t FileSize64(FILE* file);

// ---------------------------------------------------------------------------
// New files: made exclusively, written under a temporary name, renamed into
// place, so that a file a user owns is never truncated or half written.
// ---------------------------------------------------------------------------

// Creates the file `path` and opens it for writing as a binary stream, only
// when nothing of that name exists (no file, directory or link, dangling or
// not): the check and the creation are one step (O_CREAT|O_EXCL, on Windows
// _O_EXCL), so a file that appears in between is never opened. The file
// gets the permissions of any new file (0666 less the umask). Returns the
// stream, or null; then `*nameTaken` (may be null) is nonzero when the name
// was taken, and FileLastErrorText says why.
FILE* FileCreateNew(const char* path, int* nameTaken);

// Creates the file `path` as FileCreateNew does, only when nothing of that
// name exists, but opens it as fopen(path, "w+b") would, for writing and
// reading, with `streamBuffer` as its buffer (untouched until the stream is
// closed). Null on failure; `*nameTaken` (may be null) is nonzero when the
// name was taken, and FileLastErrorText says why.
FILE* FileCreateNewUpdate(const char* path, std::span<char> streamBuffer, int* nameTaken);

// Removes the file `path`. Returns 0, or -1; then FileLastErrorText says why.
int FileRemove(const char* path);

// Creates, as FileCreateNew does, a new file in the directory of `path`
// (so that FileRenameReplacing can move it to `path`) under a name that no
// file had: '.', the file name of `path`, '.', eight random hexadecimal
// digits and ".tmp". The leading dot keeps it out of listings and out of
// patterns such as X* that could pick it up as an input. Its name goes to
// `temporary` (`size` bytes). Returns the stream, or null: when the name does
// not fit `size` (errno ENAMETOOLONG) or the file cannot be created
// (FileLastErrorText says why).
FILE* FileCreateTemporaryBeside(const char* path, char* temporary, size_t size);

// Gives the file `from` the name `to` in one step, replacing a file of that
// name (rename; MoveFileEx with MOVEFILE_REPLACE_EXISTING on Windows).
// Returns 0, or -1; then FileLastErrorText says why.
int FileRenameReplacing(const char* from, const char* to);

// Writes out what the stream `file` buffers and has the system write the
// file's data to stable storage (fflush, then fsync; on Windows
// FlushFileBuffers), so that it survives a crash or a power cut from then
// on. Returns 0, or -1; then FileLastErrorText says why.
int FileSyncToStorage(FILE* file);

// FileRenameReplacing whose result survives a crash or a power cut: the
// directory of `to` is written to stable storage after the rename (POSIX:
// its descriptor fsync'ed; Windows: MoveFileEx with MOVEFILE_WRITE_THROUGH
// returns only then). Returns 0; -1 when `from` was not renamed; or
// kFileRenamedUnsynced when it was, but the directory could not be flushed.
// On a failure FileLastErrorText says why.
inline constexpr int kFileRenamedUnsynced = -2;
int FileRenameReplacingSynced(const char* from, const char* to);

// A new file written through a stream that, where the platform can, gathers
// the file's bytes in memory: its writes, seeks and reads then cost no
// system call, and the file receives everything in one write at each
// FileSpoolFlush, FileSpoolSync and FileSpoolClose. A FileSpool that has only
// `stream` set is a plain stream: those three calls then flush, sync and
// close it. The other members belong to the library.
struct FileSpool {
  FILE* stream = nullptr;
  intptr_t handle = -1;      // the file's own descriptor while the bytes are in memory
  uint8_t* image = nullptr;  // where the stream keeps them
  size_t capacity = 0;
  char* buffer = nullptr;  // the stream's buffer
  size_t bufferSize = 0;
};

// Creates the file `path` as FileCreateNewUpdate does (only when nothing of
// that name exists; for writing and reading) and sets `*spool` to its
// stream, with `streamBuffer` as the stream's buffer. Where the platform can
// and `image` is not empty, the stream keeps the file's bytes in `image`:
// FileSpoolInMemory tells. The caller must keep what the stream holds below
// image.size() bytes, or call FileSpoolSpill before it would reach that: a
// write beyond fails, and so does the flush that follows (EFBIG), the file
// untouched. Nor may it seek past the end and write there: the bytes skipped
// would be what `image` held, not zeros. Elsewhere, or with an empty
// `image`, the stream is a plain file stream. Both buffers stay untouched until FileSpoolClose.
// Returns 0; or -1 with `*spool` empty, `*nameTaken` (may be null) nonzero when the name was taken,
// and FileLastErrorText saying why.
int FileSpoolCreateNew(const char* path, std::span<uint8_t> image, std::span<char> streamBuffer,
                       int* nameTaken, FileSpool* spool);

// Writes out what the stream holds (fflush; in memory: every byte it holds,
// written to the file from its start). Returns 0, or -1; then
// FileLastErrorText says why.
int FileSpoolFlush(FileSpool* spool);

// Nonzero while `spool` keeps the file's bytes in memory.
int FileSpoolInMemory(const FileSpool* spool);

// Turns a spool that keeps the file's bytes in memory into a plain file
// stream: writes out every byte it holds and goes on at the same position in
// the file, with the same stream buffer. `spool->stream` changes; nothing to
// do for a plain stream. Returns 0, or -1 (FileLastErrorText says why);
// FileSpoolClose then still closes the spool.
int FileSpoolSpill(FileSpool* spool);

// FileSpoolFlush, then FileSyncToStorage's flush of the file's data to stable
// storage. Returns 0, or -1; then FileLastErrorText says why.
int FileSpoolSync(FileSpool* spool);

// Writes out what the stream holds, as FileSpoolFlush does, and closes the
// stream and the file, even when the write fails; `*spool` is empty
// afterwards. Returns 0, or -1 when anything failed (FileLastErrorText says
// why).
int FileSpoolClose(FileSpool* spool);

// Makes a write past the process's file-size limit fail with an error
// (EFBIG) instead of ending the process with SIGXFSZ, so that a program can
// remove what it wrote. Nothing to do where there is no such signal.
void LibIgnoreFileSizeSignal(void);

// ---------------------------------------------------------------------------
// Streams: the two a conversion opens, each with a buffer the caller owns.
// Every operation on them behaves as on a stream from fopen: the same bytes
// land at the same offsets at the same flushes, and failures show at the
// same calls. Offsets are 64-bit (FileSeek64, FileTell64, FileSize64).
// ---------------------------------------------------------------------------

// Opens the file at `path` for reading, as fopen(path, "rb") would: null when
// that fails, with errno (FileLastErrorText) telling why; a directory is
// refused with EISDIR. Where the platform can, a regular file that fits
// `image` is read into it whole with one call and the stream reads from
// memory, so that its seeks and small reads cost no system call; any other
// file gets an ordinary stream. `streamBuffer` is the stream's buffer. Both
// must stay untouched until the stream is closed. A stream read from memory
// refuses a seek past the file's end (EINVAL), which a file stream would
// take: callers that measure the file with FileSize64 first, as the tag
// walks do, see no difference.
FILE* FileOpenRead(const char* path, std::span<uint8_t> image, std::span<char> streamBuffer);

// FileOpenRead for a path that the caller has just found to name a regular
// file: the file is not examined again. Where the platform can, one read of
// up to image.size() bytes that ends short of that size has read the file
// whole, which the stream then reads from memory; a file that fills the
// image, or is empty, gets an ordinary stream from its start. One system
// call fewer for each small file. Same failures; a directory is refused
// with EISDIR.
FILE* FileOpenReadRegular(const char* path, std::span<uint8_t> image, std::span<char> streamBuffer);

// Nonzero when the stream `file` reads from memory, as one FileOpenRead read
// whole into its image: its contents cannot change while it is read.
int FileReadsFromMemory(FILE* file);

// Opens the file at `path` as fopen(path, "w+b") would: created if need be,
// emptied, for writing and reading; null when that fails, with errno telling
// why (EISDIR for a directory in the way). `streamBuffer` is its buffer and
// must stay untouched until the stream is closed.
FILE* FileCreateUpdate(const char* path, std::span<char> streamBuffer);

// ---------------------------------------------------------------------------
// Tagged files
// ---------------------------------------------------------------------------

// A tag in memory. In a file a tag is 16 bytes, little-endian:
//   0  2  signature "TG"
//   2  2  type
//   4  4  payload length in bytes
//   8  4  aux (leading tag: bytes after it; type 23: number of XBlocks)
//  12  4  reserved, 0
struct TagHeader {
  uint8_t signature[2];
  uint16_t type;
  uint32_t length;
  uint32_t aux;
  uint32_t reserved;
};
static_assert(sizeof(TagHeader) == 16);
static_assert(offsetof(TagHeader, type) == 2);
static_assert(offsetof(TagHeader, length) == 4);
static_assert(offsetof(TagHeader, aux) == 8);
static_assert(offsetof(TagHeader, reserved) == 12);

inline constexpr size_t kTagSize = 16;
inline constexpr uint8_t kTagSignature0 = 'T';
inline constexpr uint8_t kTagSignature1 = 'G';

// Results of the tag operations (16-bit, 0 = success).
inline constexpr uint16_t kTagOk = 0;
inline constexpr uint16_t kTagEndOfFile = 1;       // end of file or read error before a match
inline constexpr uint16_t kTagBadSignature = 2;    // a tag without "TG"
inline constexpr uint16_t kTagPayloadPastEnd = 3;  // a payload that runs past the end of the file
inline constexpr uint16_t kTagWriteFailed = 4;     // a write or seek failed

// The 16 bytes of a tag in a file, field by field, and back.
void TagEncode(const TagHeader* tag, uint8_t bytes[kTagSize]);
void TagDecode(const uint8_t bytes[kTagSize], TagHeader* tag);

// Walks tags from the file's current position: reads a tag, checks its
// signature, and returns kTagOk when its type is `type` (`tag` filled, the
// file just past the tag); otherwise skips the payload and reads on. Every
// step moves forward, so the walk always ends.
uint16_t TagGetTag(FILE* file, uint16_t type, TagHeader* tag);
// Writes `tag` as its 16 bytes, fields as given (signature included), at the
// current position; the file is left just after them.
uint16_t TagWriteTag(FILE* file, const TagHeader* tag);
// Writes at the current position a tag of `type` announcing `length` bytes,
// with `aux` and `reserved`, followed by `length` bytes of `record` as given
// (callers pass records already encoded in their file layout).
uint16_t TagWriteRecord(FILE* file, uint16_t type, uint32_t length, uint32_t aux, uint32_t reserved,
                        const void* record);

// Little-endian field access for records stored in files.
inline uint16_t LoadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t LoadLE64(const uint8_t* p) {
  return static_cast<uint64_t>(LoadLE32(p)) | (static_cast<uint64_t>(LoadLE32(p + 4)) << 32);
}
inline void StoreLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void StoreLE64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Big-endian field access, for the SEED headers and Steim data of XBlocks.
inline uint16_t LoadBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t LoadBE32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline void StoreBE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void StoreBE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Either byte order, chosen by the data (an XBlock's byte-order code).
inline uint16_t LoadOrdered16(const uint8_t* p, bool bigEndian) {
  return bigEndian ? LoadBE16(p) : LoadLE16(p);
}
inline uint32_t LoadOrdered32(const uint8_t* p, bool bigEndian) {
  return bigEndian ? LoadBE32(p) : LoadLE32(p);
}
inline void StoreOrdered16(uint8_t* p, uint16_t v, bool bigEndian) {
  if (bigEndian) {
    StoreBE16(p, v);
  } else {
    StoreLE16(p, v);
  }
}
inline void StoreOrdered32(uint8_t* p, uint32_t v, bool bigEndian) {
  if (bigEndian) {
    StoreBE32(p, v);
  } else {
    StoreLE32(p, v);
  }
}

#endif  // KELVAST_H
