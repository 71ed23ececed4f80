// SPDX-License-Identifier: Apache-2.0
// Messages: one line each, progress on stdout, warnings and fatal messages on
// stderr (after stdout is flushed, so both keep their order on one terminal),
// control characters and bytes that are not UTF-8 shown escaped.
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <string>
#include <utility>

#include "kelvast_internal.h"
#include "kelvast_lib.h"
#include "kelvast_log.h"

uint32_t MessageMask = 0xE000;

namespace {

struct LogContext {
  const char* subject = nullptr;
  const char* unitName = nullptr;
  uint32_t unitNumber = 0;
};

// Each thread has its own context and, while it converts a file whose
// messages wait their turn, its own capture.
thread_local LogContext g_context;
thread_local LogCapture* g_capture = nullptr;
thread_local LogWatcher* g_watcher = nullptr;
LogSinkFn g_sink = nullptr;
bool g_progressToStderr = false;

const char* BaseName(const char* path) {
  if (path == nullptr) return "";
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

std::string ContextText() {
  std::string text;
  if (g_context.subject == nullptr) return text;
  text = g_context.subject;
  if (g_context.unitNumber != 0 && g_context.unitName != nullptr) {
    text += ", ";
    text += g_context.unitName;
    text += ' ';
    text += std::to_string(g_context.unitNumber);
  }
  return text;
}

std::string FormatText(const char* format, va_list args) {
  char small[512];
  va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  std::string text;
  if (needed < 0) {
    text = format;
  } else if (static_cast<size_t>(needed) < sizeof small) {
    text.assign(small, static_cast<size_t>(needed));
  } else {
    text.resize(static_cast<size_t>(needed) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(needed));
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Length of the valid UTF-8 sequence of two to four bytes at `s`, or 0:
// no overlong forms, no surrogates, nothing past U+10FFFF. `s` ends with a
// NUL, which is never a continuation byte, so no byte past it is read.
size_t Utf8SequenceLength(const unsigned char* s) {
  auto continuation = [](unsigned char b, unsigned char low, unsigned char high) {
    return b >= low && b <= high;
  };
  const unsigned char lead = s[0];
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(s[1], 0x80, 0xBF) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return continuation(s[1], low, high) && continuation(s[2], 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return continuation(s[1], low, high) && continuation(s[2], 0x80, 0xBF) &&
                   continuation(s[3], 0x80, 0xBF)
               ? 4
               : 0;
  }
  return 0;
}

void AppendEscapedByte(std::string* out, unsigned char byte) {
  static const char kHex[] = "0123456789ABCDEF";
  const char escaped[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
  out->append(escaped, sizeof escaped);
}

}  // namespace

std::string LogEscapedText(const char* text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  std::string out;
  out.reserve(std::strlen(text));
  while (*s != '\0') {
    const unsigned char byte = *s;
    if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
      ++s;
    } else if (byte == '\n' || byte == '\r' || byte == '\t') {
      out += '\\';
      out += byte == '\n' ? 'n' : byte == '\r' ? 'r' : 't';
      ++s;
    } else if (byte < 0x80) {
      AppendEscapedByte(&out, byte);
      ++s;
    } else if (const size_t length = Utf8SequenceLength(s); length == 0) {
      AppendEscapedByte(&out, byte);
      ++s;
    } else if (byte == 0xC2 && s[1] <= 0x9F) {
      // U+0080 to U+009F are control characters as well (some terminals
      // take U+009B as the start of a command).
      AppendEscapedByte(&out, s[0]);
      AppendEscapedByte(&out, s[1]);
      s += 2;
    } else {
      out.append(reinterpret_cast<const char*>(s), length);
      s += length;
    }
  }
  return out;
}

namespace {

// The progress line: whether standard error is a terminal (-1 before the
// first look), how many characters the line shown has (0: none), and when
// it was drawn. Only the run's thread writes to the console.
int g_progressTerminal = -1;
int g_stdoutTerminal = -1;
size_t g_progressShown = 0;
std::chrono::steady_clock::time_point g_progressDrawn;

// Overwrites the line shown with spaces (a terminal without escape
// sequences as well) and leaves the cursor at its start.
void ClearProgress() {
  if (g_progressShown == 0) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(g_progressShown), "");
  std::fflush(stderr);
  g_progressShown = 0;
}

// Writes one message as the layout above says: to the sink when one is
// installed, else to the console.
void Emit(uint32_t messageClass, uint32_t severity, const char* sourceFile, int line,
          int32_t statusValue, const std::string& text, const std::string& context) {
  if (g_sink != nullptr) {
    g_sink(messageClass, severity, BaseName(sourceFile), line, statusValue, text.c_str(),
           context.c_str());
    return;
  }
  // A line on standard output clears the progress line only where both
  // share a terminal.
  if (g_progressShown != 0 && messageClass == kMsgProgress && g_stdoutTerminal < 0) {
    g_stdoutTerminal = LibIsTerminal(stdout);
  }
  if (messageClass != kMsgProgress || g_stdoutTerminal == 1 || g_progressToStderr) {
    ClearProgress();
  }
  if (messageClass == kMsgProgress && !g_progressToStderr) {
    std::fprintf(stdout, "%s\n", text.c_str());
    return;
  }
  if (messageClass == kMsgProgress) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return;
  }
  std::fflush(stdout);
  std::string where = std::string(BaseName(sourceFile)) + ':' + std::to_string(line);
  if (statusValue != 0) where += ", status " + std::to_string(statusValue);
  if (severity != 0) where += ", severity " + std::to_string(severity);
  const char* program = KelvastState().programName;
  if (context.empty()) {
    std::fprintf(stderr, "%s: %s [%s]\n", program, text.c_str(), where.c_str());
  } else {
    std::fprintf(stderr, "%s: %s (%s) [%s]\n", program, text.c_str(), context.c_str(),
                 where.c_str());
  }
}

}  // namespace

bool LogProgressDue(void) {
  if (g_progressTerminal < 0) g_progressTerminal = LibIsTerminal(stderr);
  if (g_progressTerminal == 0 || g_sink != nullptr) return false;
  return g_progressDrawn.time_since_epoch().count() == 0 ||
         std::chrono::steady_clock::now() - g_progressDrawn >= std::chrono::milliseconds(200);
}

void LogProgressLine(const char* text) {
  if (!LogProgressDue()) return;
  g_progressDrawn = std::chrono::steady_clock::now();
  const std::string line = LogEscapedText(text);
  std::fflush(stdout);
  const size_t pad = g_progressShown > line.size() ? g_progressShown - line.size() : 0;
  std::fprintf(stderr, "\r%s%*s", line.c_str(), static_cast<int>(pad), "");
  std::fflush(stderr);
  g_progressShown = std::max<size_t>(line.size(), 1);
}

void LogProgressClear(void) { ClearProgress(); }

void LogMessage(uint32_t, uint32_t, uint32_t, uint32_t messageClass, uint32_t severity,
                const char* sourceFile, int line, const int32_t* status, const char* format, ...) {
  if ((MessageMask & messageClass) == 0) return;
  const bool watched = g_watcher != nullptr && messageClass != kMsgProgress;
  if (!watched && g_sink == nullptr && KelvastState().consoleOutput == 0) return;

  va_list args;
  va_start(args, format);
  // Escaped once here, so that the console, a sink and a replay all get
  // one line whatever bytes a name holds.
  std::string text = LogEscapedText(FormatText(format, args).c_str());
  va_end(args);
  const int32_t statusValue = status != nullptr ? *status : 0;
  std::string context = LogEscapedText(ContextText().c_str());
  if (watched) {
    g_watcher->text = text;
    g_watcher->context = context;
    ++g_watcher->count;
    if (g_sink == nullptr && KelvastState().consoleOutput == 0) return;
  }
  if (g_capture != nullptr) {
    g_capture->records.push_back(LogCapture::Record{messageClass, severity, sourceFile, line,
                                                    statusValue, std::move(text),
                                                    std::move(context)});
    return;
  }
  Emit(messageClass, severity, sourceFile, line, statusValue, text, context);
}

std::string LogJsonString(const char* text) {
  static const char kHex[] = "0123456789abcdef";
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  std::string out = "\"";
  while (*s != '\0') {
    const unsigned char byte = *s;
    const size_t length = byte < 0x80 ? 1 : Utf8SequenceLength(s);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte == '\n' || byte == '\t') {
      out += byte == '\n' ? "\\n" : "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else if (length == 0) {
      out += "\\udc";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out.append(reinterpret_cast<const char*>(s), length);
      s += length;
      continue;
    }
    ++s;
  }
  return out + '"';
}

void LogCaptureTo(LogCapture* capture) { g_capture = capture; }

LogWatcher* LogWatch(LogWatcher* watcher) {
  LogWatcher* const before = g_watcher;
  g_watcher = watcher;
  return before;
}

void LogSetProgressToStderr(bool toStderr) { g_progressToStderr = toStderr; }

void LogReplay(LogCapture* capture) {
  for (const LogCapture::Record& r : capture->records) {
    if (g_sink == nullptr && KelvastState().consoleOutput == 0) break;
    Emit(r.messageClass, r.severity, r.sourceFile, r.line, r.status, r.text, r.context);
  }
  capture->records.clear();
  capture->records.shrink_to_fit();
}

void LogSetContext(const char* subject, const char* unitName, uint32_t unitNumber) {
  g_context = LogContext{subject, unitName, unitNumber};
}

void LogSetContextUnit(uint32_t unitNumber) { g_context.unitNumber = unitNumber; }

void LogClearContext(void) { g_context = LogContext{}; }

void LogSetSink(LogSinkFn sink) { g_sink = sink; }
