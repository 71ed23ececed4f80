// SPDX-License-Identifier: Apache-2.0
// convert: turns one X-file into one Y file.
#ifndef CONVERT_H
#define CONVERT_H

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kelvast_outfile.h"

// What the caller found about the two paths just before the conversion,
// which the conversion then need not find out again (one system call each).
struct ConvertKnown {
  // The X path named a regular file (as every match of the search does).
  bool xRegular = false;
  // The Y path named no file that could be examined (FileGetIdentity
  // failed): the conversion writes a new Y file there.
  bool yAbsent = false;
};

// Something in an X-file the user should look at, for a report: its kind
// ("failed checks", "count mismatch", "gap", "overlap", "rate", "source",
// "header", "time range"), the XBlock it concerns (from 1; 0 for the file as
// a whole) and the text of its warning.
struct ConvertAnomaly {
  const char* kind;
  uint32_t xblock;
  std::string detail;
};

// What became of one conversion, for a report: whether it became a complete
// Y file, the samples that file holds, the warning that ended a skipped
// conversion (its text, and its context in parentheses), and the anomalies
// in the order they were found (a skipped file keeps those found before).
struct ConvertOutcome {
  bool converted = false;
  uint64_t samples = 0;
  std::string reason;
  std::vector<ConvertAnomaly> anomalies;
};

// Converts the X-file at `xpath` into a Y file at `ypath`. Reports every
// outcome through LogMessage and returns, except when a buffer cannot be
// obtained: then it closes both files and ends the program with exit code 1.
// With `outcome`, what became of the conversion is told there as well.
void ConvertXFile(const char* xpath, const char* ypath, ConvertKnown known = {},
                  ConvertOutcome* outcome = nullptr);

// Whether ConvertXFile has each finished Y file written to stable storage
// before it takes its name, and its directory after (off until set): a
// crash or power cut then finds the Y file from before or the new one, never
// a name without its data. A flush that fails fails the conversion.
void ConvertSetSync(bool sync);

// Counts over every ConvertXFile call of the run: files that became complete
// Y files; files skipped, that is every call that ended with a warning or
// fatal message of its own (the Y file, if any, is then unfinished or, after
// a failed close, possibly incomplete); the samples of the complete Y files;
// and how many of the complete Y files came from X-files with XBlocks that
// failed the decoder's checks (their samples are kept as decoded).
struct ConvertTotals {
  uint32_t converted;
  uint32_t skipped;
  uint64_t samplesWritten;
  uint32_t damaged;
};
ConvertTotals ConvertGetTotals(void);

// Complete Y files whose X-files showed something the user should look at,
// listed after the totals, one kind after another.
enum class ConvertListing : uint32_t {
  kDamaged,     // XBlocks that failed the decoder's checks
  kSurplus,     // XBlocks beyond those the header record's sample count takes
  kTimeBreaks,  // time gaps or overlaps between XBlocks
  kRates,       // changes of sample rate between XBlocks
  kSources,     // changes of network, station, location or channel between XBlocks
  kHeaders,     // a header record that disagrees with XBlock 1
  kTimeRange,   // sample times past the end of the 64-bit nanosecond range
  kKinds
};
// The run keeps the lines of the first kConvertListedKept files of each kind
// (in the order they were converted), so that a huge batch costs no more
// memory; the counts take them all.
inline constexpr uint32_t kConvertListedKept = 20;

// A run that converts several files at once gives each thread that
// converts a workspace of its own: the bulk areas that ConvertXFile takes
// from the run (about 2.2 MB of address space; only the pages a conversion
// touches become resident, about 0.8 MB).
class ConvertWorkspace {
 public:
  ConvertWorkspace();
  ~ConvertWorkspace();
  ConvertWorkspace(const ConvertWorkspace&) = delete;
  ConvertWorkspace& operator=(const ConvertWorkspace&) = delete;
  struct Areas;
  Areas* areas() const { return areas_.get(); }

 private:
  std::unique_ptr<Areas> areas_;
};

// A finished Y file whose flush to stable storage and rename wait to be done
// together with other files' (ConvertXFileApart with `placeLater`, when
// syncing): its closed temporary, its Y path, and, once ConvertPlaceHeld
// has run, what became of it.
struct ConvertHeldY {
  OutFile yout;
  std::string ypath;
  OutFileGroupResult result;
};

// What one conversion adds to the run's totals and listings, held back
// until the run adds it (ConvertAddTally) in the order of its matches.
// `exitCode` is nonzero when the conversion would have ended the program.
struct ConvertTally {
  ConvertTotals totals{};
  uint32_t untimed = 0;
  std::vector<std::pair<ConvertListing, std::string>> listed;
  int exitCode = 0;
  ConvertOutcome outcome;
  // The Y file, when it waits for ConvertPlaceHeld; the tally then counts
  // it as converted until ConvertEndHeld says otherwise.
  std::unique_ptr<ConvertHeldY> held;
};

// Converts as ConvertXFile does, messages included, on the areas of
// `workspace` and without threads of its own (the run's threads are the
// files it converts at once), and counts into `*tally` instead of the run's
// totals. Where ConvertXFile ends the program (a buffer cannot be
// obtained), it closes both files as ConvertXFile does, sets
// tally->exitCode to 1 and returns: the caller ends the program once the
// messages before are shown. What became of the conversion is told in
// tally->outcome. Safe on several threads at once, each with
// its own workspace and tally, for different X-files and Y files. With
// `placeLater`, when syncing (ConvertSetSync), a finished Y file is closed
// but not yet flushed (where its lock outlives the close) nor renamed: it
// waits in tally->held for ConvertPlaceHeld and ConvertEndHeld.
void ConvertXFileApart(const char* xpath, const char* ypath, ConvertWorkspace* workspace,
                       ConvertTally* tally, ConvertKnown known = {}, bool placeLater = false);

// Places the held Y files of `tallies` together (OutFilePlaceGroup): the
// data of them all flushed to stable storage at once, then each renamed
// into place, then each directory flushed once; a crash leaves under every
// Y name the file from before or the new one whole. Says nothing: what
// became of each file is for ConvertEndHeld to tell. Safe on one thread
// while others convert.
void ConvertPlaceHeld(std::span<ConvertTally* const> tallies);

// Ends the tally of a held Y file after ConvertPlaceHeld: nothing more when
// the Y file took its name and the name was flushed. Otherwise the warning
// of the step that failed goes to the messages (the caller captures them
// for the tally's match), the Y file is settled as a failed conversion's (a
// finished Y file from before is kept, else the new one keeps or takes the
// name), and the tally counts a skipped file instead of a converted one.
void ConvertEndHeld(ConvertTally* tally);

// Adds `tally` to the run's totals and listings, as the conversion would
// have added it had it counted into them itself.
void ConvertAddTally(const ConvertTally& tally);

// The run's closing lines, built here alone so that the program, its tests
// and scripts share one wording: the totals ("Done: ..."; `skipped` counts
// every file the run passed over, refused or failed), then for each kind the
// listed files, one line each, and the count of such files left unlisted.
std::string ConvertSummaryText(uint32_t converted, uint32_t damaged, uint32_t skipped,
                               uint64_t samples);
// How many converted files the run listed after the totals, over every
// kind (a file listed under two kinds counts twice).
uint32_t ConvertListedCount(void);
// Every line after the totals, for the files this run listed.
std::vector<std::string> ConvertListingLines(void);
std::string ConvertDamagedText(const char* xpath, uint32_t failedBlocks, uint32_t blocks);
std::string ConvertMoreDamagedText(uint32_t more);
// An X-file that holds more than the XBlocks its header record's `count`
// took: `taken` XBlocks were read, the type-23 tag announces `announced`,
// and `bytesAfter` (> 0) bytes follow the last one read. The text of the
// message and, after "  PATH: ", of the file's line in the listing.
std::string ConvertSurplusText(uint32_t count, uint32_t taken, uint32_t announced,
                               uint64_t bytesAfter);
std::string ConvertSurplusLine(const char* xpath, uint32_t count, uint32_t taken,
                               uint32_t announced, uint64_t bytesAfter);
std::string ConvertMoreSurplusText(uint32_t more);
// A time gap (or, when `overlap`, an overlap) of `ns` nanoseconds, `periods`
// sample periods of the XBlock before, between the current XBlock and the
// one before it: the text of the message, whose context names the block.
std::string ConvertTimeBreakText(bool overlap, int64_t ns, double periods);
// A converted file with `breaks` time gaps or overlaps between its XBlocks.
std::string ConvertTimeBreaksLine(const char* xpath, uint32_t breaks);
std::string ConvertMoreTimeBreaksText(uint32_t more);
// A converted file with `changes` changes of sample rate (or, with
// `source`, of network, station, location or channel) between XBlocks.
std::string ConvertChangesLine(const char* xpath, bool source, uint32_t changes);
std::string ConvertMoreChangesText(bool source, uint32_t more);
// A converted file whose header record disagrees with XBlock 1 in the
// fields `fields` (kConvertHeader... bits of convert_anomaly.h).
std::string ConvertHeaderLine(const char* xpath, uint32_t fields);
std::string ConvertMoreHeadersText(uint32_t more);
// A converted file whose last sample's time passes the 64-bit ns range.
std::string ConvertTimeRangeLine(const char* xpath);
std::string ConvertMoreTimeRangeText(uint32_t more);
// An X-file timed in part: `untimed` of its `blocks` XBlocks, the first of
// them XBlock `first`, carry no usable start time.
std::string ConvertTimingPartialText(uint32_t untimed, uint32_t blocks, uint32_t first);
// The last closing line when `files` converted files carried no usable start
// time in any XBlock, so that their timing was not checked.
std::string ConvertUntimedText(uint32_t files);

#endif  // CONVERT_H
