// SPDX-License-Identifier: Apache-2.0
// The wildcard file search. It walks the pattern's directories depth first,
// each directory's matching entries in byte order, and delivers one match
// per call: it holds one sorted listing for each level of the pattern, never
// the whole list of matches. The platform's file
// (kelvast_find_<platform>.cpp) only lists a directory.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "kelvast_error.h"
#include "kelvast_file.h"
#include "kelvast_find.h"
#include "kelvast_internal.h"
#include "kelvast_log.h"

static_assert(kPathMaxLength == 259, "the warning of an overlong path names the limit");

namespace {

// The names of one directory that match one part of the pattern, packed in
// one buffer (whether the listing called it a regular file, then the name
// and its NUL, each) and sorted byte by byte, which is the order of the
// code points of UTF-8 text.
class NameList {
 public:
  void Add(const char* name, bool regular = false) {
    const size_t length = std::strlen(name) + 1;
    if (bytes_.size() + 1 + length > UINT32_MAX) return;  // 4 GiB of names: no system lists that
    starts_.push_back(static_cast<uint32_t>(bytes_.size()));
    bytes_ += regular ? 'r' : '-';
    bytes_.append(name, length);
  }
  void Sort() {
    const char* bytes = bytes_.data();
    std::sort(starts_.begin(), starts_.end(), [bytes](uint32_t a, uint32_t b) {
      return std::strcmp(bytes + a + 1, bytes + b + 1) < 0;
    });
  }
  size_t Size() const { return starts_.size(); }
  const char* At(size_t index) const { return bytes_.data() + starts_[index] + 1; }
  // Whether the listing called the name at `index` a regular file.
  bool RegularAt(size_t index) const { return bytes_[starts_[index]] == 'r'; }

 private:
  std::string bytes_;
  std::vector<uint32_t> starts_;
};

// One level of the walk: the directory whose entries are the candidates for
// one part of the pattern (the root at the first level), and those entries:
// the directory's listing, or the part itself when it has no wildcard.
struct Level {
  std::string directory;
  NameList names;
  size_t next = 0;
  bool listed = false;
};

struct Search {
  FindPattern pattern;
  // levels[i] holds the candidates for pattern.parts[i]; the last level's
  // are files to deliver, every other level's are directories to enter.
  std::vector<Level> levels;
  bool started = false;
  // Whether the directories of the last level include the one FileFindReaches
  // was asked about (`reachChecked`, by its text), found by one walk of the
  // directory parts.
  std::string reachChecked;
  bool reachKnown = false;
  bool reaches = false;
  // What the walk has listed: a directory other than the last level's, the
  // last level's, and among the latter's matching names a link or an entry
  // of a kind the listing did not tell.
  bool listedDirectories = false;
  bool listedFiles = false;
  bool listedLink = false;
};

std::map<int32_t, Search> g_searches;
int32_t g_lastHandle = 0;
// Entries that the searches of the run passed over with a warning.
uint32_t g_skipped = 0;
FindSkipHook g_skipHook = nullptr;
void* g_skipHookData = nullptr;

// True for the reasons that say a path leads nowhere: nothing there to
// match, as opposed to something there that cannot be read.
bool IsAbsent(int error) { return error == ENOENT || error == ENOTDIR; }

// Reports an entry that the walk passes over and counts it. `format` takes
// the entry's path; `reason`, when given, is the system's and goes with the
// message as its context.
void Skip(const char* format, const std::string& path, const char* reason = nullptr) {
  ++g_skipped;
  const char* const shown = path.empty() ? "." : path.c_str();
  if ((MessageMask & kMsgWarning) != 0) {
    const std::string because = reason != nullptr ? reason : "";
    if (reason != nullptr) LogSetContext(because.c_str(), nullptr, 0);
    const int32_t status = 0;
    LogMessage(0, 0, 0, kMsgWarning, 0, __FILE__, __LINE__, &status, format, shown);
    if (reason != nullptr) LogClearContext();
  }
  if (g_skipHook != nullptr) g_skipHook(shown, g_skipHookData);
}

constexpr const char* kUnreadableDirectory =
    "WARNING: directory %s cannot be read, its matches skipped";
constexpr const char* kUnsafeName =
    "WARNING: %s names a device or ends in a dot or a space, which this system would read as "
    "another file; skipped";

// The path of entry `name` of `directory`; at the first level `directory`
// is the root, which is empty or ends where a name may follow ("/", "D:\",
// "D:").
std::string Join(const std::string& directory, const char* name, bool atRoot) {
  if (atRoot) return directory + name;
  std::string path = directory;
  path += kPathNativeSeparator;
  return path += name;
}

// Whether `path` leads to a directory; when it cannot be examined, false
// with `*error` set to errno (else 0).
bool IsDirectory(const std::string& path, int* error) {
  FileIdentity identity;
  FileKind kind = FileKind::kOther;
  const bool known = FileIdentityOf(path.c_str(), &identity, &kind);
  *error = known ? 0 : errno;
  return known && kind == FileKind::kDirectory;
}

// What the listing of one level keeps.
struct ListingFilter {
  const std::string* part;
  const std::string* directory;
  bool atRoot;
  bool last;  // the candidates are files, not directories to enter
  NameList* names;
  // Set when a matching name of the last level is a link or of a kind the
  // listing does not tell.
  bool* link;
};

void KeepMatchingEntry(void* context, const char* name, FindEntryKind kind) {
  const auto& filter = *static_cast<const ListingFilter*>(context);
  if (!FindMatchName(*filter.part, name, kFindRules.foldCase)) return;
  const bool notDirectory = kind == FindEntryKind::kNotDirectory || kind == FindEntryKind::kRegular;
  if (filter.last ? kind == FindEntryKind::kDirectory : notDirectory) return;
  if (filter.last && kind == FindEntryKind::kUnknown) *filter.link = true;
  // A name the system would read as another file is not examined: the walk
  // reports it where it stands.
  const bool unsafe = kFindRules.refuseUnsafeNames && FindNameIsUnsafe(name);
  if (!filter.last && !unsafe && kind == FindEntryKind::kUnknown) {
    // A link, or a listing that does not say: a directory is kept, and so
    // is what cannot be examined for want of permission (entering it
    // reports why). A link that leads nowhere or in a loop is no directory.
    int error = 0;
    if (!IsDirectory(Join(*filter.directory, name, filter.atRoot), &error) && error != EACCES &&
        error != EPERM) {
      return;
    }
  }
  filter.names->Add(name, kind == FindEntryKind::kRegular);
}

// Starts the level for part `depth` in `directory`: a part without a
// wildcard is its only candidate (the directory is not listed, so that a
// directory that may be passed through but not read still leads on); any
// other part takes the directory's matching entries. A directory that
// cannot be read is reported.
void EnterLevel(Search& search, size_t depth, const std::string& directory) {
  const std::string& part = search.pattern.parts[depth];
  const bool last = depth + 1 == search.pattern.parts.size();
  const bool atRoot = depth == 0;
  Level level;
  level.directory = directory;
  if (!FindHasWildcard(part)) {
    const std::string path = Join(directory, part.c_str(), atRoot);
    int error = 0;
    const bool unsafe = kFindRules.refuseUnsafeNames && FindNameIsUnsafe(part.c_str());
    if (last || unsafe || IsDirectory(path, &error)) {
      level.names.Add(part.c_str());
    } else if (!IsAbsent(error) && error != 0 && error != ELOOP) {
      errno = error;
      Skip(kUnreadableDirectory, path, FileLastErrorText());
    }
  } else {
    level.listed = true;
    (last ? search.listedFiles : search.listedDirectories) = true;
    ListingFilter filter{&part, &directory, atRoot, last, &level.names, &search.listedLink};
    if (!FindListDirectory(directory, KeepMatchingEntry, &filter)) {
      Skip(kUnreadableDirectory, directory, FileLastErrorText());
    }
    level.names.Sort();
  }
  search.levels.push_back(std::move(level));
}

// The next regular file of the walk: its path and identity. False when the
// walk is over. Entries that cannot be examined are reported and passed
// over, and so are directories, link loops and devices (silently).
bool NextMatch(Search& search, std::string* path) {
  const std::vector<std::string>& parts = search.pattern.parts;
  if (!search.started) {
    search.started = true;
    if (parts.empty()) return false;
    EnterLevel(search, 0, search.pattern.root);
  }
  while (!search.levels.empty()) {
    Level& level = search.levels.back();
    const size_t depth = search.levels.size() - 1;
    if (level.next == level.names.Size()) {
      search.levels.pop_back();
      continue;
    }
    const bool regular = level.names.RegularAt(level.next);
    const char* name = level.names.At(level.next++);
    std::string candidate = Join(level.directory, name, depth == 0);
    if (kFindRules.refuseUnsafeNames && FindNameIsUnsafe(name)) {
      Skip(kUnsafeName, candidate);
      continue;
    }
    if (depth + 1 < parts.size()) {
      EnterLevel(search, depth + 1, candidate);
      continue;
    }
    // A regular file by its listing needs no look of its own (a file gone
    // since then fails to open, and the conversion says so).
    FileKind kind = regular ? FileKind::kRegular : FileKind::kOther;
    FileIdentity identity;
    if (!regular && !FileIdentityOf(candidate.c_str(), &identity, &kind)) {
      // A name the pattern spells out that is not there is no match; an
      // entry of a listing that cannot be examined (a link to nowhere, a
      // file gone since, no permission) is reported.
      if (level.listed || !IsAbsent(errno)) {
        Skip("WARNING: %s cannot be examined, file skipped", candidate, FileLastErrorText());
      }
      continue;
    }
    if (kind != FileKind::kRegular) continue;
    // Too long for the buffers of the programs: reported.
    if (candidate.size() > kPathMaxLength) {
      Skip("WARNING: path longer than 259 characters, file skipped: %s", candidate);
      continue;
    }
    *path = std::move(candidate);
    return true;
  }
  return false;
}

// The directories a walk enters: the names of `directory` that match
// `part` and may be directories, in the listing's order.
struct DirectoryNames {
  const std::string* part;
  std::vector<std::string> names;
};

void KeepDirectoryName(void* context, const char* name, FindEntryKind kind) {
  auto* keep = static_cast<DirectoryNames*>(context);
  if (kind != FindEntryKind::kNotDirectory && kind != FindEntryKind::kRegular &&
      FindMatchName(*keep->part, name, kFindRules.foldCase)) {
    keep->names.emplace_back(name);
  }
}

// Whether `directory`, a candidate for level `depth`, leads by the parts of
// `pattern` to a directory of the last level that is the one of `target`.
// Only directories are listed and examined, never the files of the last
// level; what cannot be read leads nowhere (the search itself reports it).
bool ReachesDirectory(const FindPattern& pattern, size_t depth, const std::string& directory,
                      const FileIdentity& target) {
  if (depth + 1 == pattern.parts.size()) {
    FileIdentity identity;
    FileKind kind = FileKind::kOther;
    return FileIdentityOf(directory.empty() ? "." : directory.c_str(), &identity, &kind) &&
           kind == FileKind::kDirectory && identity == target;
  }
  const std::string& part = pattern.parts[depth];
  if (!FindHasWildcard(part)) {
    return ReachesDirectory(pattern, depth + 1, Join(directory, part.c_str(), depth == 0), target);
  }
  DirectoryNames keep{&part, {}};
  (void)FindListDirectory(directory, KeepDirectoryName, &keep);
  for (const std::string& name : keep.names) {
    if (ReachesDirectory(pattern, depth + 1, Join(directory, name.c_str(), depth == 0), target)) {
      return true;
    }
  }
  return false;
}

}  // namespace

int FileFindNext(int32_t* handle, const char* pattern, char* buffer, int /*flags*/) {
  if (*handle == 0) {
    do {
      g_lastHandle = g_lastHandle == INT32_MAX ? 1 : g_lastHandle + 1;
    } while (g_searches.count(g_lastHandle) != 0);
    g_searches[g_lastHandle].pattern = FindSplitPattern(pattern, kFindRules, kPathNativeSeparator);
    *handle = g_lastHandle;
  }
  auto it = g_searches.find(*handle);
  if (it == g_searches.end()) return 0;
  std::string path;
  if (NextMatch(it->second, &path)) {
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return 1;
  }
  g_searches.erase(it);
  *handle = 0;
  return 0;
}

int FileFindReaches(int32_t handle, const char* directory, const char* name) {
  const auto it = g_searches.find(handle);
  if (handle == 0 || it == g_searches.end()) return 0;
  Search& search = it->second;
  const std::vector<std::string>& parts = search.pattern.parts;
  if (parts.empty() || !FindMatchName(parts.back(), name, kFindRules.foldCase)) return 0;
  if (!search.reachKnown || search.reachChecked != directory) {
    FileIdentity target;
    FileKind kind = FileKind::kOther;
    search.reaches = FileIdentityOf(directory, &target, &kind) &&
                     ReachesDirectory(search.pattern, 0, search.pattern.root, target);
    search.reachChecked = directory;
    search.reachKnown = true;
  }
  return search.reaches ? 1 : 0;
}

std::string PathNameKey(const char* name) {
  std::string key = name;
  if (kFindRules.foldCase) {
    for (char& c : key) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return key;
}

int FileFindListsPlainFiles(int32_t handle) {
  const auto it = g_searches.find(handle);
  if (handle == 0 || it == g_searches.end() || !it->second.started) return 0;
  const Search& search = it->second;
  return search.listedFiles && !search.listedDirectories && !search.listedLink ? 1 : 0;
}

uint32_t FileFindSkipped(void) { return g_skipped; }

void FileFindSetSkipHook(FindSkipHook hook, void* data) {
  g_skipHook = hook;
  g_skipHookData = data;
}

FindDirectoryState FileFindMissingDirectory(const char* pattern, char* buffer) {
  const std::string text = pattern;
  const size_t end = text.find_last_of("/\\", text.find_first_of("*?["));
  if (end == std::string::npos) return FindDirectoryState::kThere;
  const size_t length = text.find_last_not_of("/\\", end);
  // The root, or a drive's ("D:\"): there, or not worth a check.
  if (length == std::string::npos || (kFindRules.driveRoots && text[length] == ':')) {
    return FindDirectoryState::kThere;
  }
  char native[kPathBufferSize];
  if (PathCopy(native, text.substr(0, length + 1).c_str()) != 0) return FindDirectoryState::kThere;
  FileIdentity identity;
  FileKind kind = FileKind::kOther;
  FindDirectoryState state = FindDirectoryState::kThere;
  int error = 0;
  if (FileIdentityOf(native, &identity, &kind)) {
    if (kind == FileKind::kDirectory) return FindDirectoryState::kThere;
    state = FindDirectoryState::kNotADirectory;
    error = ENOTDIR;
  } else {
    error = errno;
    if (!IsAbsent(error) && error != ELOOP) return FindDirectoryState::kThere;
    state = FindDirectoryState::kMissing;
  }
  std::memcpy(buffer, native, std::strlen(native) + 1);
  errno = error;
  return state;
}

int PathIsDirectory(const char* path) {
  // UTF-8 text, as every path of the programs, in the native separator.
  char native[kPathBufferSize];
  if (PathCopy(native, path) != 0) return 0;
  const std::u8string text(native, native + std::strlen(native));
  std::error_code error;
  return std::filesystem::is_directory(text, error) ? 1 : 0;
}
