// SPDX-License-Identifier: Apache-2.0
// Helpers shared by the tests: temporary directories, whole-file reads and
// writes, and running a program with captured output.
#ifndef QUORVALE_TEST_FILES_H
#define QUORVALE_TEST_FILES_H

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace testfs {

// A directory made fresh under the system's temporary directory, with a
// name no other directory has. (test_process_<platform>.cpp)
std::filesystem::path MakeTempDirectory();

// An identifier of this test process that a death test's child, which
// inherits the environment, shares with it: the process id of the first
// process that asked, kept in the environment (QUORVALE_TEST_RUN).
// (test_process_<platform>.cpp)
std::string TestRunId();

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir() : path_(MakeTempDirectory()) {}
  // The directory "quorvale-<name>-<run>" made afresh: the same path in a
  // death test's child that runs the test again in a new process (on
  // Windows) as in its parent, and another one in every other test run on
  // the machine.
  explicit TempDir(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / ("quorvale-" + name + "-" + TestRunId())) {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    std::filesystem::create_directories(path_, ignored);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The path of `name` (UTF-8) in the directory, as UTF-8 text.
  std::string operator/(const std::string& name) const {
    const std::u8string text = (path_ / std::u8string(name.begin(), name.end())).u8string();
    return std::string(text.begin(), text.end());
  }

 private:
  std::filesystem::path path_;
};

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `args` in directory `cwd`, its standard output and
// error captured. On POSIX `prefix` is shell text put before the command
// (for example "ulimit -f 8;"); Windows has no shell for it, and callers
// that need one skip there. (test_process_<platform>.cpp)
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const std::string& prefix = "");

// `path` with its '/' turned into the platform's separator, as the programs
// name the paths they make ('\\' on Windows).
inline std::string Native(std::string path) {
  constexpr auto kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);
  for (char& c : path) {
    if (c == '/') c = kSeparator;
  }
  return path;
}

inline std::vector<std::string> Native(std::vector<std::string> paths) {
  for (std::string& path : paths) path = Native(path);
  return paths;
}

// Runs `body` in a child process whose files may not grow past `bytes`, so
// that writes fall short there as on a full disk. True when the child ran
// and `body` returned; false with `*whyNot` set where the platform cannot
// limit a file's size. (test_process_<platform>.cpp)
// False with `*whyNot` set where the platform cannot limit the size of the
// files a process writes (RunWithFileSizeLimit, "ulimit -f" prefixes).
bool CanLimitFileSize(std::string* whyNot);

bool RunWithFileSizeLimit(uint64_t bytes, const std::function<void()>& body, std::string* whyNot);

// Makes a named pipe at `path`; false with `*whyNot` set where the platform
// has none in its file system. (test_process_<platform>.cpp)
bool MakeNamedPipe(const std::string& path, std::string* whyNot);

// The path named by the UTF-8 text `text`. (std::filesystem reads a plain
// string byte by byte on Windows; names beyond ASCII need this.)
inline std::filesystem::path Utf8Path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Makes a symbolic link at `link` to `target` (a directory link when
// `directory`). False with `*whyNot` set where links cannot be made: Windows
// makes them only with a privilege or in developer mode, and the C++ library
// of mingw-w64 not at all.
inline bool MakeSymlink(const std::filesystem::path& target, const std::filesystem::path& link,
                        std::string* whyNot, bool directory = false) {
  std::error_code error;
  if (directory) {
    std::filesystem::create_directory_symlink(target, link, error);
  } else {
    std::filesystem::create_symlink(target, link, error);
  }
  if (!error) return true;
  *whyNot = "no symbolic link can be made here (" + error.message() +
            "); Windows makes them only with a privilege or in developer mode, the C++ "
            "library of mingw-w64 and Wine not at all";
  return false;
}

// True where every set-up the tests make must succeed: symbolic links,
// named pipes and file-size limits all exist on POSIX systems, so a set-up
// that fails there is a fault to report, not a reason to skip.
// (test_process_<platform>.cpp)
bool SetUpMustSucceed();

// Ends the running GoogleTest body when a set-up step was not done (`made`
// false): as skipped with `reason` where the platform may lack what the
// step needs, as failed where it must have it (SetUpMustSucceed).
#define TESTFS_REQUIRE_SET_UP(made, reason) \
  if (made) {                               \
  } else if (!::testfs::SetUpMustSucceed()) \
    GTEST_SKIP() << (reason);               \
  else                                      \
    FAIL() << "set-up failed on a platform that has what it needs: " << (reason)

// A parameterised row's test name: its index, then its name with every
// character but ASCII letters and digits made '_' (ctest lists it so).
inline std::string RowName(size_t index, const std::string& name) {
  std::string text = std::to_string(index) + "_";
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    text += plain ? c : '_';
  }
  return text;
}

// Names each row of INSTANTIATE_TEST_SUITE_P after the `name` member of its
// parameter (RowName).
struct RowNamer {
  template <class ParamInfo>
  std::string operator()(const ParamInfo& row) const {
    return RowName(row.index, row.param.name);
  }
};

// False with `*whyNot` set where taking the permissions of a file away
// does not stop this process from opening it (the super user; Windows, whose
// access lists these tests do not set). (test_process_<platform>.cpp)
bool PermissionsEnforced(std::string* whyNot);

// False with `*whyNot` set where a path of more than 259 characters cannot
// be reached (Windows without long-path support). (test_process_<platform>.cpp)
bool LongPathsReachable(std::string* whyNot);

// The disk space the file `path` takes, or -1 with `*whyNot` set where the
// platform cannot tell. (test_process_<platform>.cpp)
int64_t AllocatedBytes(const std::string& path, std::string* whyNot);

// The number of files the process holds open, or -1 with `*whyNot` set
// where the platform cannot tell. (test_process_<platform>.cpp)
long OpenFileCount(std::string* whyNot);

// How many X-files a batch of "many files" holds: more than the 1024
// descriptors a Linux process gets by default, and on Windows more than the
// 512 streams its C runtime holds at once, so that a file left open for each
// match fails the batch there too. (test_process_<platform>.cpp)
int ManyFilesCount();

}  // namespace testfs

#endif  // QUORVALE_TEST_FILES_H
