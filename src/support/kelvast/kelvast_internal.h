// SPDX-License-Identifier: Apache-2.0
// State shared by the modules of the support library (not public).
#ifndef KELVAST_INTERNAL_H
#define KELVAST_INTERNAL_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kelvast_file.h"
#include "kelvast_outfile.h"
#include "kelvast_spool.h"

struct KelvastSettings {
  uint32_t memoryBudget = 0;  // 0 = no bound
  uint32_t largestBlock = 0;  // 0 = no bound
  int consoleOutput = 1;
  int programNumber = 0;
  const char* programName = "quorvale";
};

KelvastSettings& KelvastState();

// What a path names, after following links.
enum class FileKind : uint8_t { kRegular, kDirectory, kOther };

// The identity of the file `path` names (after following links) and its
// kind. False, with errno set to the system's reason (FileLastErrorText),
// when it does not exist or cannot be examined. (kelvast_file_<platform>.cpp)
bool FileIdentityOf(const char* path, FileIdentity* identity, FileKind* kind);

// Windows only (kelvast_file_win32.cpp): the UTF-16 form of the UTF-8
// `path` for the system's wide calls, in the "\\?\" form of its full path
// when it is too long for the plain one; and errno set from the thread's
// last system error, so that FileLastErrorText names it.
std::wstring WidePath(const std::string& path);
void SetErrnoFromLastError();

// ---------------------------------------------------------------------------
// Wildcard search: the text side (kelvast_match.cpp), the same everywhere.
// ---------------------------------------------------------------------------

// How the platform's file system reads a path.
struct FindRules {
  bool foldCase;           // letters match in either case
  bool driveRoots;         // "D:", "D:\" and "\\server\share\" are roots
  bool refuseUnsafeNames;  // names the path calls would read as another (FindNameIsUnsafe)
};
// The rules of the platform the library is built for. (kelvast_find_<platform>.cpp)
extern const FindRules kFindRules;

// A pattern taken apart: its root, kept as it is but in `separator` ("" for
// a relative pattern, "/" or, with drive roots, "D:", "D:\" or
// "\\server\share\"), and its parts between separators ('/' and '\'
// both separate; empty parts are dropped).
struct FindPattern {
  std::string root;
  std::vector<std::string> parts;
};
FindPattern FindSplitPattern(const char* pattern, const FindRules& rules, char separator);

// True when `part` holds a wildcard (*, ? or [).
bool FindHasWildcard(const std::string& part);

// True when the directory entry `name` matches the pattern part `part`:
// '*' any run of characters, '?' one, "[...]" one of a set ("[!...]" and
// "[^...]" none of it, ranges "a-z", a leading ']' is itself; a '[' without
// its ']' is itself). Characters compare byte by byte, letters A-Z in
// either case when `foldCase`. A leading '.' of `name` is matched only by
// a '.' at the start of `part`.
bool FindMatchName(const std::string& part, const char* name, bool foldCase);

// True for a name that Windows' path calls would read as another file: one
// that ends in a dot or a space, or a device name (CON, PRN, AUX, NUL,
// COM1-COM9, LPT1-LPT9, CONIN$, CONOUT$, in any case, with or without an
// extension). "." and ".." are not.
bool FindNameIsUnsafe(const char* name);

// ---------------------------------------------------------------------------
// Wildcard search: the platform side (kelvast_find_<platform>.cpp).
// ---------------------------------------------------------------------------

// What a directory listing says of an entry without a further call.
enum class FindEntryKind : uint8_t {
  kDirectory,     // a directory
  kNotDirectory,  // a file, a device, anything but a directory
  kUnknown,       // a link, or the listing does not say: FileIdentityOf tells
  kRegular,       // a regular file, as the listing says (not a link)
};

// Receives one entry of a listing: its name (UTF-8, NUL-terminated) and kind.
using FindVisitFn = void (*)(void* context, const char* name, FindEntryKind kind);

// Lists the directory `path` ("" is the current directory): calls `visit`
// with `context` for each of its entries but "." and "..", in the order the
// system gives them. True when the whole directory was read; false, with
// errno set to the system's reason, when it could not be opened or read
// (entries already visited stay visited).
bool FindListDirectory(const std::string& path, FindVisitFn visit, void* context);

// ---------------------------------------------------------------------------
// Output files: the platform side (kelvast_outfile_<platform>.cpp and
// kelvast_spool_<platform>.cpp).
// ---------------------------------------------------------------------------

// Creates `path` for reading and writing only when nothing of that name
// exists, and locks it against other writers' cleanup. Returns its
// descriptor (a C runtime descriptor on Windows), or -1 with errno set and
// `*nameTaken` nonzero when the name was taken.
intptr_t OutFileOpenLocked(const char* path, int* nameTaken);
// Closes a descriptor from OutFileOpenLocked that no stream took.
void OutFileCloseHandle(intptr_t handle);
// A second descriptor of `handle`'s open file that keeps its lock once the
// stream has closed `handle`, until the temporary is renamed or removed
// (OutFileCloseHandle); -1 where the platform's lock cannot outlive its
// handle, or a second handle would keep the file from being renamed.
intptr_t OutFileHoldLock(intptr_t handle);
// Removes the file `path` when it is a regular file that no writer holds
// locked; true when it was removed.
bool OutFileRemoveIfUnheld(const char* path);
// Once per process: SIGXFSZ ignored, and the registered temporaries
// removed on SIGINT, SIGTERM and SIGHUP before the program ends as the
// signal would have ended it. Nothing to do where those signals do not
// exist.
void OutFileProtectProcess();
// Begins the creation of the temporary `path`: registers it for removal on
// those signals before it exists. Returns its slot; -1 when no slot is free
// or the path is too long to keep (it is then not removed on a signal); or
// kOutFileEnding when the program is being ended: nothing may be created.
// Every call is followed by OutFileRegistered.
inline constexpr int kOutFileEnding = -2;
int OutFileRegister(const char* path);
// Ends the creation that OutFileRegister began; `created` tells whether
// the file was made (if not, the path is no longer registered). False when
// the program is being ended: the file, if made, is removed again and the
// caller gives up.
bool OutFileRegistered(int slot, const char* path, bool created);
void OutFileUnregister(int slot);

// A new file without a name in `directory` (a path text; "." for the
// current directory), for reading and writing (Linux: O_TMPFILE). -1 where the platform or the file
// system has no such files, or a name could not be given to one: the caller then makes a named
// temporary.
intptr_t OutFileOpenUnnamed(const char* directory);
// Gives the file without a name held by `handle` the name `path`, only
// when nothing has that name; a `temporary` name, locked first as
// OutFileOpenLocked's files are. Returns 0, or -1 with errno set (EEXIST:
// the name is taken).
int OutFileLinkUnnamed(intptr_t handle, const char* path, bool temporary);

// Lets go of what a temporary given the target's name held: its lock, its
// slot among those removed on an interrupt, its name.
void OutFileForgetPlaced(OutFile* out);

// Gives the closed temporary without a name `out` the target's name: with
// one link when the name is free, else linked under a temporary name (which
// `out` then holds, as a named temporary's) and renamed over the target;
// with `sync` the directory is flushed after. Returns as OutFilePlace.
int OutFilePlaceUnnamed(OutFile* out, bool sync);

// Has the file system set aside `bytes` from the start of the file of
// `handle` without changing its size (Linux: fallocate with
// FALLOC_FL_KEEP_SIZE). Returns 0, or -1 where it cannot or will not.
int OutFileReserveSpace(intptr_t handle, uint64_t bytes);
// Gives back what was set aside past the end of the file of `handle`
// (Linux: ftruncate to its own size).
void OutFileTrimReserved(intptr_t handle);

// Has the system write the data of `files`, temporaries written out and
// closed whose lock descriptor (OutFile::lock) still holds them, to stable
// storage: where the platform can flush a whole file system (Linux:
// syncfs), once for the files of each directory, else each file's own
// flush; after a failed flush of a file system, each file's own, so that
// each learns its own result. Sets errors[i] to 0, or to the errno of the
// failed flush of files[i].
void OutFileSyncHeldFiles(std::span<OutFile* const> files, std::span<int> errors);

// A spool on the descriptor `handle` of a file just created for reading and
// writing (see FileSpoolCreateNew for `image` and `streamBuffer`). Returns
// 0, or -1 with errno set; the descriptor is then still open.
int FileSpoolOnDescriptor(intptr_t handle, std::span<uint8_t> image, std::span<char> streamBuffer,
                          FileSpool* spool);
// For a spool whose bytes have all been written out (FileSpoolFlush) and
// that is written no more: the flush of the file to stable storage, and
// its close, neither of which writes them again.
int FileSpoolSyncWritten(FileSpool* spool);
int FileSpoolCloseWritten(FileSpool* spool);

#endif  // KELVAST_INTERNAL_H
