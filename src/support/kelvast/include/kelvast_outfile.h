// SPDX-License-Identifier: Apache-2.0
// Output files: the one way every program of the family writes a file that
// a user owns, so that the file is either what it was or complete.
//
// A writer gets a temporary of its own beside the target: where the file
// system can, a file without a name (Linux: O_TMPFILE), which no directory
// lists and no killed program leaves behind, and which takes the target's
// name with one link when the name is free; else a named one (hidden, a
// random part in its name, its name kept within the file system's limit),
// locked while it is written, so that another writer's cleanup leaves it
// alone. What it holds reaches the file once (OutFileWriteOut); with
// syncing, the file then goes to stable storage, is renamed (or linked)
// into place (on Windows a replacing move) and its directory is flushed.
// A writer that fails discards the temporary, and the target stays as it
// was. Every named temporary in flight is removed should the program be
// ended by SIGINT, SIGTERM or SIGHUP, and a write past the file-size limit
// fails (EFBIG) instead of ending the program.
#ifndef KELVAST_OUTFILE_H
#define KELVAST_OUTFILE_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "kelvast_newfile.h"
#include "kelvast_spool.h"

// One output file being written. `spool.stream` is where the caller writes
// (read back, seek and rewrite as it likes until OutFileWriteOut); the other
// members belong to the component.
struct OutFile {
  FileSpool spool{};
  std::string target;
  std::string temporary;  // empty once placed or discarded
  int slot = -1;          // its place among the temporaries removed on an interrupt
  bool writtenOut = false;
  // A descriptor that holds the temporary's lock from its close to its
  // rename or removal, so that no other writer's cleanup takes it then
  // (-1 where the platform cannot).
  intptr_t lock = -1;
  // The temporary has no name in the directory (Linux: O_TMPFILE), and
  // `temporary` is only the name it would take should the target's name be
  // taken when it is placed; the lock descriptor keeps the file.
  bool unnamed = false;
  uint64_t serial = 0;    // its place in the order the program made temporaries
  bool reserved = false;  // space was set aside for it (OutFileReserve)
  bool synced = false;    // its data were flushed (OutFileSync)
};

// Whether the temporary stays locked past its close, so that its data can
// still be flushed then (OutFilePlaceGroup); not on Windows.
inline bool OutFileHeldPastClose(const OutFile* out) { return out->lock >= 0; }

// The end of a temporary's name: '.', eight hexadecimal digits and this.
inline constexpr const char* kOutFileSuffix = ".tmp";

// Creates the temporary of `target` in its directory: without a name where
// the file system can (see OutFile::unnamed), else named '.', the file
// name of `target` (shortened at the end, never inside a UTF-8 character,
// when the whole would pass the file system's name limit), '.', eight random
// hexadecimal digits and ".tmp", made exclusively (a name in use is never
// opened) and locked. Where the platform can and `image` is not empty, what
// is written is gathered in `image` (see FileSpoolCreateNew for the rules of
// an image); `streamBuffer` is the stream's buffer. Both stay untouched
// until the file is closed. The first call of a program also has it ignore
// SIGXFSZ and remove its temporaries on SIGINT, SIGTERM and SIGHUP. Returns
// 0; or -1 with `*out` empty and FileLastErrorText saying why.
int OutFileCreate(const char* target, std::span<uint8_t> image, std::span<char> streamBuffer,
                  OutFile* out);

// Has the file system set aside `bytes` for the file, which the caller will
// fill from its start, where it can (Linux: fallocate, the size kept): the
// writes then take space already allocated, which costs the system less
// than allocating it as they come (on ext4 about a quarter of the time of
// writing a large file into the page cache). The file's size still follows
// what is written, and OutFileClose gives back what was set aside past its
// end. Nothing happens where the file system cannot, nor when it refuses
// (a full disk then shows in the writes, as without).
void OutFileReserve(OutFile* out, uint64_t bytes);

// Writes out everything the stream holds: an image in one write, a file
// stream's buffer with fflush. The caller writes nothing after it, so that
// every byte reaches the file once. Returns 0, or -1 (FileLastErrorText).
int OutFileWriteOut(OutFile* out);

// Has the system write the file's data to stable storage (fsync;
// FlushFileBuffers on Windows) and marks it synced. Call after
// OutFileWriteOut. Returns 0, or -1.
int OutFileSync(OutFile* out);

// Closes the temporary; what was not written out yet (a file left
// unfinished) is written out first. Returns 0, or -1 when anything failed.
int OutFileClose(OutFile* out);

// Gives the closed temporary the target's name in one step, replacing what
// was there (never writing through a link of that name): a temporary
// without a name is linked under it when the name is free, else linked
// under a temporary name and renamed. With `sync`, the
// directory is flushed after the rename. Returns 0; -1 when it was not
// renamed (the temporary stays, for OutFileDiscard); or kFileRenamedUnsynced
// when it was renamed but the directory could not be flushed.
int OutFilePlace(OutFile* out, bool sync);

// Closes the temporary if it is open and removes it; the target is left as
// it was. Nothing to do once placed or discarded.
void OutFileDiscard(OutFile* out);

// The step of OutFileCommit that failed.
enum class OutFileStep : uint8_t { kNone, kWrite, kSync, kClose, kRename, kSyncDirectory };

// The whole end of a file written: OutFileWriteOut, with `sync` OutFileSync,
// OutFileClose and OutFilePlace. On a failure before the rename the
// temporary is discarded. Returns the step that failed (kNone: placed).
OutFileStep OutFileCommit(OutFile* out, bool sync);

// Ends the writing of a file that is to be placed together with others
// (OutFilePlaceGroup): writes it out and closes it. Where its lock cannot
// outlive the close (OutFile::lock is -1: Windows), its data are flushed to
// stable storage before the close instead of with the group. Returns the
// step that failed (kNone: ready), the temporary then still there, closed,
// for OutFilePlace or OutFileDiscard.
OutFileStep OutFileReadyForGroup(OutFile* out);

// What became of one file of a group: the step that failed (kNone: placed;
// kSyncDirectory: placed, its name may not outlast a crash) and the errno
// of that failure.
struct OutFileGroupResult {
  OutFileStep failed = OutFileStep::kNone;
  int error = 0;
};

// Places files readied by OutFileReadyForGroup together, as OutFileCommit
// with syncing places one, so that a crash leaves under every target the
// file from before or the new one whole: the data of them all are flushed
// to stable storage (one flush of their file system where the platform has
// one), then each is renamed into place, then each of their directories is
// flushed once. results[i] tells of files[i]. A file whose flush or rename
// failed is still a closed temporary, for OutFilePlace or OutFileDiscard.
void OutFilePlaceGroup(std::span<OutFile* const> files, std::span<OutFileGroupResult> results);

// Removes, in `directory` (a path text that ends in a separator, or "" for
// the current directory), the temporaries whose names begin with '.' and
// `namePrefix` that no writer holds locked: what killed writers left.
// Files that are not temporaries by name, and temporaries in use, are
// never touched. Returns how many were removed.
uint32_t OutFileRemoveLeftovers(const char* directory, const char* namePrefix);

#endif  // KELVAST_OUTFILE_H
