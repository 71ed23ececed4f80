// SPDX-License-Identifier: Apache-2.0
// Messages: one line each, progress on stdout, warnings and fatal messages
// on stderr, names escaped; sinks, captures and watchers for tests, tools
// and runs that convert several files at once.
#ifndef KELVAST_LOG_H
#define KELVAST_LOG_H

#include <cstdint>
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
  // The text, and its context in parentheses when it has one.
  std::string Shown() const { return context.empty() ? text : text + " (" + context + ")"; }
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
// Whether LogProgressLine would draw now: a caller need build no text when
// it would not (not a terminal, a sink installed, or drawn too recently).
bool LogProgressDue(void);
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

#endif  // KELVAST_LOG_H
