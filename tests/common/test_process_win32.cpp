// SPDX-License-Identifier: Apache-2.0
// The platform parts of the test helpers (Windows): temporary directories,
// programs started with CreateProcessW and their output captured in files.
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <random>

#include "test_files.h"

namespace testfs {
namespace {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// One argument as the C runtime's command-line parser reads it back:
// quoted when it holds blanks or quotes or is empty, backslashes doubled
// only before a quote.
std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

HANDLE CreateCapture(const std::string& path) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::string TestRunId() {
  if (const char* id = std::getenv("QUORVALE_TEST_RUN")) return id;
  const std::string id = std::to_string(GetCurrentProcessId());
  _putenv_s("QUORVALE_TEST_RUN", id.c_str());
  return id;
}

std::filesystem::path MakeTempDirectory() {
  static std::mt19937_64 random(static_cast<uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^ GetCurrentProcessId()));
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    const std::filesystem::path path = base / ("quorvale-" + std::to_string(random() % 1000000000));
    std::error_code error;
    if (std::filesystem::create_directory(path, error)) return path;
    if (error) return {};
  }
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const std::string& /*prefix*/) {
  TempDir capture;
  RunResult result;
  const std::wstring application = std::filesystem::absolute(program).wstring();
  std::wstring commandLine = QuoteArgument(application);
  for (const std::string& arg : args) commandLine += L' ' + QuoteArgument(Wide(arg));

  const HANDLE out = CreateCapture(capture / "out");
  const HANDLE err = CreateCapture(capture / "err");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const std::wstring directory = std::filesystem::absolute(cwd).wstring();
  if (CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                     directory.c_str(), &startup, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    result.exitCode = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(out);
  CloseHandle(err);
  result.out = ReadText(capture / "out");
  result.err = ReadText(capture / "err");
  return result;
}

bool PermissionsEnforced(std::string* whyNot) {
  *whyNot =
      "Windows keeps access in access lists, not in the permission bits these tests "
      "take away, and Wine lets the host's user open the file all the same";
  return false;
}

// Symbolic links need a privilege or developer mode, and Wine and the C++
// library of mingw-w64 make none; a set-up that fails is a skip here.
bool SetUpMustSucceed() { return false; }

bool CanLimitFileSize(std::string* whyNot) {
  *whyNot =
      "Windows has no file-size limit for a process, and a full disk through a small "
      "virtual drive or a file-size quota is not available under Wine";
  return false;
}

bool RunWithFileSizeLimit(uint64_t, const std::function<void()>&, std::string* whyNot) {
  return CanLimitFileSize(whyNot);
}

bool MakeNamedPipe(const std::string&, std::string* whyNot) {
  *whyNot = "Windows has no named pipes in the file system (its pipes live under \\\\.\\pipe\\)";
  return false;
}

bool LongPathsReachable(std::string* whyNot) {
  *whyNot =
      "a path of more than 259 characters cannot be opened without long-path support "
      "(MAX_PATH), so the search does not reach the overlong match to name it";
  return false;
}

int64_t AllocatedBytes(const std::string&, std::string* whyNot) {
  *whyNot = "the disk space of a file is not looked at on Windows, which sets none aside";
  return -1;
}

long OpenFileCount(std::string* whyNot) {
  // Every handle the process holds, files among them: a handle left open
  // shows as one more. A process always holds some; Wine counts none.
  DWORD count = 0;
  if (!GetProcessHandleCount(GetCurrentProcess(), &count) || count == 0) {
    *whyNot =
        "the process's handles cannot be counted here (GetProcessHandleCount; Wine "
        "counts none)";
    return -1;
  }
  return static_cast<long>(count);
}

// Just past the C runtime's 512 streams (msvcrt; with a stream left open for
// each X-file, a batch fails from about its 508th file on), and not
// thousands: under Wine each file the batch makes, converts and checks costs
// a few milliseconds, so that 3000 took 17 s on an idle two-core machine and
// 37 s on a busy one, 600 under 3 s.
int ManyFilesCount() { return 600; }

}  // namespace testfs
