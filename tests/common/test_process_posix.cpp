// SPDX-License-Identifier: Apache-2.0
// The platform parts of the test helpers (POSIX): temporary directories,
// programs run through the shell, file-size limits, named pipes.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "test_files.h"

namespace testfs {
namespace {

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

// The words of the build's emulator (empty natively), each quoted for the
// shell and followed by a space: a cross build's programs run under it.
std::string EmulatorWords() {
  std::string words;
  std::string word;
  for (const char c : std::string(QUORVALE_TEST_EMULATOR) + ' ') {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {
      words += ShellQuote(word);
      words += ' ';
      word.clear();
    }
  }
  return words;
}

}  // namespace

std::string TestRunId() {
  if (const char* id = std::getenv("QUORVALE_TEST_RUN")) return id;
  const std::string id = std::to_string(getpid());
  setenv("QUORVALE_TEST_RUN", id.c_str(), 1);
  return id;
}

std::filesystem::path MakeTempDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvale-XXXXXX").string();
  const char* made = mkdtemp(pattern.data());
  return made != nullptr ? std::filesystem::path(made) : std::filesystem::path();
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const std::string& prefix) {
  TempDir capture;
  // Built by appending only: GCC 12 warns falsely on "text" + std::string temporaries.
  std::string command = "cd ";
  command += ShellQuote(cwd);
  command += " && ";
  command += prefix;
  command += ' ';
  command += EmulatorWords();
  command += ShellQuote(program);
  for (const std::string& arg : args) {
    command += ' ';
    command += ShellQuote(arg);
  }
  command += " >";
  command += ShellQuote(capture / "out");
  command += " 2>";
  command += ShellQuote(capture / "err");
  const int status = std::system(command.c_str());
  RunResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadText(capture / "out");
  result.err = ReadText(capture / "err");
  return result;
}

bool SetUpMustSucceed() { return true; }

bool CanLimitFileSize(std::string* /*whyNot*/) { return true; }

bool PermissionsEnforced(std::string* whyNot) {
  // Asked of the system, not of the user id: the super user is refused
  // nothing while it holds its capabilities, and is refused as any owner
  // once it has dropped them (the test "unprivileged" runs so).
  static const bool enforced = [] {
    const TempDir dir;
    const std::string probe = dir / "probe";
    WriteText(probe, "x");
    chmod(probe.c_str(), 0);
    const int fd = open(probe.c_str(), O_RDONLY);
    if (fd >= 0) close(fd);
    return fd < 0;
  }();
  if (!enforced) {
    *whyNot =
        "permissions are not enforced for this process (the super user's capabilities); the "
        "test \"unprivileged\" runs these rows without them";
  }
  return enforced;
}

bool RunWithFileSizeLimit(uint64_t bytes, const std::function<void()>& body,
                          std::string* /*whyNot*/) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // The limit holds for this process only; a write past it fails with
    // EFBIG instead of raising SIGXFSZ.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    setrlimit(RLIMIT_FSIZE, &limit);
    body();
    _exit(0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool MakeNamedPipe(const std::string& path, std::string* whyNot) {
  if (mkfifo(path.c_str(), 0600) == 0) return true;
  *whyNot = "mkfifo " + path + ": " + std::strerror(errno);
  return false;
}

bool LongPathsReachable(std::string* /*whyNot*/) { return true; }

int64_t AllocatedBytes(const std::string& path, std::string* whyNot) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    *whyNot = "cannot examine " + path;
    return -1;
  }
  return static_cast<int64_t>(status.st_blocks) * 512;
}

long OpenFileCount(std::string* /*whyNot*/) {
  long count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

int ManyFilesCount() { return 3000; }

}  // namespace testfs
