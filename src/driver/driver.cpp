// SPDX-License-Identifier: Apache-2.0
#include "driver.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "convert.h"
#include "driver_names.h"
#include "driver_pool.h"
#include "driver_report.h"
#include "kelvast_cmd.h"
#include "kelvast_error.h"
#include "kelvast_file.h"
#include "kelvast_find.h"
#include "kelvast_lib.h"
#include "kelvast_log.h"
#include "kelvast_newfile.h"
#include "kelvast_outfile.h"
#include "kelvast_path.h"
#include "options.h"

namespace {

// Every message of the driver carries this status word; it stays 0.
const int32_t g_status = 0;

// A search that matched nothing is no failure, but the user should know.
// A pattern that names a directory matches only that directory, which is no
// X-file: suggest a pattern for its files, written with the separator the
// pattern uses (the native one when it has none).
void WarnNoMatch(const char* pattern) {
  if (PathIsDirectory(pattern) == 0) {
    // A directory of the pattern that is missing (or a file) is named, with
    // the system's reason: a mistyped path must not pass as an empty one.
    char directory[kPathBufferSize];
    const FindDirectoryState state = FileFindMissingDirectory(pattern, directory);
    if (state == FindDirectoryState::kThere) {
      LOG_MESSAGE(kMsgWarning, 0, &g_status, "WARNING: no file matches the pattern %s", pattern);
      return;
    }
    LogSetContext(FileLastErrorText(), nullptr, 0);
    LOG_MESSAGE(kMsgWarning, 0, &g_status,
                "WARNING: no file matches the pattern %s: its directory %s %s", pattern, directory,
                state == FindDirectoryState::kMissing ? "does not exist" : "is not a directory");
    LogClearContext();
    return;
  }
  std::string suggestion = pattern;
  if (PathEndsWithSeparator(pattern) == 0) {
    const size_t last = suggestion.find_last_of("/\\");
    suggestion += last != std::string::npos ? suggestion[last] : kPathNativeSeparator;
  }
  suggestion += "X*";
  LOG_MESSAGE(kMsgWarning, 0, &g_status,
              "WARNING: no file matches the pattern %s, a directory: give a pattern for its "
              "files, such as -i \"%s\"",
              pattern, suggestion.c_str());
}

// The state of the match loop.
struct Run {
  const char* pattern = nullptr;
  const char* directory = nullptr;  // the output directory, ending in a separator
  uint16_t directoryLength = 0;
  int32_t handle = 0;
  char xpath[kPathBufferSize] = {};
  char ypath[kPathBufferSize] = {};
  uint32_t matches = 0;
  uint32_t refused = 0;
  // The names of the Y files this run has written in the output directory,
  // as the file system compares names (PathNameKey): those it finished and
  // those it left unfinished. A rename replaces only the entry of its own
  // name, so names, not the files behind them, are what a Y file can take.
  DriverNames written;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  // The report (--report), the warnings of this thread for its entries, and
  // where entries wait their match's turn (-j N; null: written at once).
  DriverReport report;
  LogWatcher watcher;
  std::vector<DriverReportEntry>* held = nullptr;
  // The report's name, as the file system compares names, and its
  // directory; whether a match of the search had its name there (an input
  // the report must not replace).
  std::string reportKey;
  std::string reportDirectory;
  bool reportIsInput = false;
};

// Adds `entry` to the report, or to the entries held for its match.
void Report(Run& run, DriverReportEntry entry) {
  if (!run.report.IsOpen()) return;
  if (run.held != nullptr) {
    run.held->push_back(std::move(entry));
  } else {
    run.report.Add(entry);
  }
}

// A match passed over before any conversion: counted, its warning (just
// sent) goes to the report.
void Refuse(Run& run) {
  ++run.refused;
  Report(run, DriverReportSkipped(run.xpath, run.watcher));
}

// An entry the search passed over with a warning, for the report.
void ReportSearchSkip(const char* path, void* data) {
  Run& run = *static_cast<Run*>(data);
  Report(run, DriverReportSkipped(path, run.watcher));
}

// Whether the match in run.xpath is the file the report will replace.
bool IsReportPath(const Run& run) {
  return !run.reportKey.empty() && PathNameKey(PathFileNamePart(run.xpath)) == run.reportKey &&
         PathSameFile(PathDirectoryOf(run.xpath).c_str(), run.reportDirectory.c_str()) != 0;
}

// The progress line (shown only where standard error is a terminal): files
// done, samples written and the rate of the Y files' bytes.
void ShowProgress(const Run& run) {
  // Built only when it would be drawn: this runs once per file.
  if (!LogProgressDue()) return;
  const ConvertTotals totals = ConvertGetTotals();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - run.start).count();
  const double megabytes = static_cast<double>(totals.samplesWritten) * 4.0 / 1e6;
  char text[160];
  std::snprintf(text, sizeof text, "%lu files done, %llu samples, %.1f MB/s",
                static_cast<unsigned long>(totals.converted + totals.skipped + run.refused),
                static_cast<unsigned long long>(totals.samplesWritten),
                seconds > 0 ? megabytes / seconds : 0.0);
  LogProgressLine(text);
}

// Whether the run wrote a Y file of the name `key` (PathNameKey).
bool Wrote(const Run& run, const std::string& key) {
  return run.written.Find(key) != DriverNames::State::kNone;
}

// Whether the match in run.xpath is a Y file this run wrote: the search,
// finding matches as they are asked for, may meet them in a directory it
// enters late. Its name is one the run wrote, and its directory is the
// output directory.
bool IsOwnYFile(const Run& run) {
  const char* name = PathFileNamePart(run.xpath);
  if (!Wrote(run, PathNameKey(name))) return false;
  return PathSameFile(PathDirectoryOf(run.xpath).c_str(), run.directory) != 0;
}

// The first half of deciding on the match in run.xpath: passes over the
// run's own Y files, counts the match and builds its Y path in run.ypath.
// True when the match goes on to DecideY.
bool DecideMatch(Run& run) {
  ++run.matches;
  if (IsReportPath(run)) run.reportIsInput = true;
  // The run's own Y files are no input: named, counted, not converted.
  if (IsOwnYFile(run)) {
    LOG_MESSAGE(kMsgWarning, 0, &g_status, "WARNING: %s is a Y file of this run, file skipped",
                run.xpath);
    Refuse(run);
    return false;
  }
  const char* name = PathFileNamePart(run.xpath);
  const size_t nameLength = std::strlen(name);
  if (nameLength == 0 || run.directoryLength + nameLength > kPathMaxLength) {
    LOG_MESSAGE(kMsgWarning, 0, &g_status,
                "WARNING: Y path for %s would be longer than %zu characters, file skipped",
                run.xpath, kPathMaxLength);
    Refuse(run);
    return false;
  }
  std::memcpy(run.ypath, run.directory, run.directoryLength + 1u);
  PathGetFileName(run.ypath + run.directoryLength, run.xpath);
  run.ypath[run.directoryLength] = 'Y';
  return true;
}

// What a look at the Y path found: whether it named a file.
struct YLook {
  bool exists = false;
};

// Looks at the Y path of the match in run.ypath.
YLook LookAtY(const Run& run) {
  YLook look;
  FileIdentity identity;
  look.exists = FileGetIdentity(run.ypath, &identity) == 0;
  return look;
}

// The second half: whether the Y path may be written, given what `look`
// found there; true when the match is to be converted. Sets `*exists` and
// `*own` for Remember.
bool DecideY(Run& run, const YLook& look, bool* exists, bool* own) {
  // A Y file must not take the name of an input of this run (an entry the
  // search takes, delivered or still to come; the match itself is the
  // conversion's to refuse), nor of a Y file that an earlier match
  // finished: Y names drop the X-file's directory and first character, so
  // different matches can share one. A Y file that an earlier match left
  // unfinished holds nothing worth keeping: a later match may replace it.
  const char* yname = PathFileNamePart(run.ypath);
  const std::string key = PathNameKey(yname);
  *exists = look.exists;
  const DriverNames::State wrote = run.written.Find(key);
  const bool ownFinished = *exists && wrote == DriverNames::State::kFinished;
  *own = *exists && wrote != DriverNames::State::kNone;
  if (*exists && !*own && FileFindReaches(run.handle, run.directory, yname) != 0 &&
      PathSameFile(run.xpath, run.ypath) == 0) {
    LOG_MESSAGE(kMsgWarning, 0, &g_status,
                "WARNING: Y file %s would replace an X-file of this run, %s skipped", run.ypath,
                run.xpath);
    Refuse(run);
    return false;
  }
  if (ownFinished) {
    LOG_MESSAGE(kMsgWarning, 0, &g_status,
                "WARNING: Y file %s belongs to another X-file of this run, %s skipped", run.ypath,
                run.xpath);
    Refuse(run);
    return false;
  }
  LOG_MESSAGE(kMsgProgress, 0, &g_status, "Decompressing %s into %s", run.xpath, run.ypath);
  return true;
}

// Remembers the Y file `ypath` of a conversion by name: as finished when
// `completed`, else as unfinished (and no longer as finished).
void Remember(Run& run, bool completed, const std::string& ypath) {
  run.written.Set(PathNameKey(PathFileNamePart(ypath.c_str())),
                  completed ? DriverNames::State::kFinished : DriverNames::State::kUnfinished);
}

// The match in run.xpath, decided and converted on this thread.
void ConvertInTurn(Run& run) {
  bool exists = false;
  bool own = false;
  if (!DecideMatch(run) || !DecideY(run, LookAtY(run), &exists, &own)) return;
  const uint32_t convertedBefore = ConvertGetTotals().converted;
  // The search delivers regular files only; the conversion need not look
  // again at a Y path where DecideY found nothing.
  ConvertOutcome outcome;
  ConvertXFile(run.xpath, run.ypath, ConvertKnown{true, !exists},
               run.report.IsOpen() ? &outcome : nullptr);
  const bool completed = ConvertGetTotals().converted != convertedBefore;
  if (DriverRemembersY(completed, exists, own)) Remember(run, completed, run.ypath);
  Report(run, DriverReportConverted(run.xpath, run.ypath, std::move(outcome)));
  ShowProgress(run);
}

// Whether the matches of the run's search may be converted while the search
// goes on: it lists only the directory of the first match, where no name
// it matched is a link (so what it delivers cannot change while the run
// writes), and that directory is not the output directory.
bool SearchStandsApart(const Run& run) {
  if (FileFindListsPlainFiles(run.handle) == 0) return false;
  const std::string inputDirectory = PathDirectoryOf(run.xpath);
  FileIdentity input;
  FileIdentity output;
  return FileGetIdentity(inputDirectory.c_str(), &input) == 0 &&
         FileGetIdentity(run.directory, &output) == 0 && !(input == output);
}

// The Y name of `ypath` as a key that any two names a file system might
// take for one file share: letters in one case, every byte beyond ASCII
// alike (systems fold some of those letters too).
std::string CollisionKey(const char* ypath) {
  std::string key = PathFileNamePart(ypath);
  for (char& ch : key) {
    if (static_cast<unsigned char>(ch) >= 0x80) ch = '\x7f';
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return key;
}

// The conversions handed over and not yet finished, by CollisionKey.
using InFlight = std::multiset<std::string>;

// Shows what `job` held back, adds its totals to the run's and remembers its
// Y file. False when its conversion would have ended the program.
bool Finish(Run& run, DriverJob& job, InFlight& inFlight) {
  LogReplay(&job.log);
  for (const DriverReportEntry& entry : job.report) run.report.Add(entry);
  if (!job.convert) return true;
  inFlight.erase(inFlight.find(CollisionKey(job.ypath.c_str())));
  if (job.tally.exitCode != 0) return false;
  ConvertAddTally(job.tally);
  if (run.report.IsOpen()) {
    run.report.Add(DriverReportConverted(job.xpath, job.ypath, std::move(job.tally.outcome)));
  }
  const bool completed = job.tally.totals.converted != 0;
  if (DriverRemembersY(completed, job.exists, job.own)) Remember(run, completed, job.ypath);
  ShowProgress(run);
  return true;
}

// Finishes the jobs at the front of `pool` until `keep` are left, waiting
// for them when `wait`, else only those that are done. False as Finish.
bool FinishJobs(Run& run, DriverPool& pool, InFlight& inFlight, size_t keep, bool wait) {
  while (pool.Size() > keep) {
    std::unique_ptr<DriverJob> job = pool.TakeFirst(wait);
    if (job == nullptr) break;
    if (!Finish(run, *job, inFlight)) return false;
  }
  return true;
}

// The match loop for -j N (N > 1), the first match in run.xpath: every
// match is decided on this thread in the order of the search, and
// converted on one of N threads while the search goes on. Each match's
// messages (the search's and the decision's, then the conversion's) are
// held back and shown once every match before it has been shown, and its
// totals are added then. A match waits for the conversions before it to
// end where it could meet one of them: a Y name that another may share, a
// Y path that is no plain file; a Y name that may be another's short alias
// is converted alone. A run whose search could meet what it
// writes (see SearchStandsApart) converts one file at a time, as -j 1
// does. Returns kDriverContinue, or the exit code of a conversion that
// ended the program.
int RunSeveralAtOnce(Run& run, uint32_t jobs) {
  if (FileFindNext(&run.handle, run.pattern, run.xpath, 0) == 0) return kDriverContinue;
  // With syncing, finished Y files are placed in groups by a thread of their
  // own: one flush of the file system for many files.
  const bool groups = SyncRequested != 0;
  std::unique_ptr<DriverPool> pool =
      SearchStandsApart(run) ? DriverPool::Start(jobs, groups) : nullptr;
  if (pool == nullptr) {
    do {
      ConvertInTurn(run);
    } while (FileFindNext(&run.handle, run.pattern, run.xpath, 0) != 0);
    return kDriverContinue;
  }
  InFlight inFlight;
  // Jobs held at most. Once there are that many, the run waits until half
  // are finished, so that it waits once for many small files, not for each.
  // Y files waiting for their group hold a descriptor each: their number
  // is bounded the same way, whatever -j is.
  const size_t bound = groups ? kDriverGroupBound : 16 * static_cast<size_t>(jobs);
  bool going = true;
  DriverJob* job = pool->Open();
  for (bool found = true; found && going;) {
    LogCaptureTo(&job->log);
    run.held = &job->report;
    bool convert = DecideMatch(run);
    if (convert) {
      const std::string key = CollisionKey(run.ypath);
      // A name with a tilde may be a short alias of another name (Windows
      // makes such names): it is converted alone.
      const bool alone = key.find('~') != std::string::npos;
      // One look tells both whether the Y path is plain and what is there;
      // after a wait, what is there is looked at again.
      YLook look;
      FileIdentity identity;
      const PathLook plain = PathLookPlain(run.ypath, &identity);
      look.exists = plain == PathLook::kPlain;
      if (alone || inFlight.count(key) != 0 || plain == PathLook::kOther) {
        going = FinishJobs(run, *pool, inFlight, 1, true);
        look = LookAtY(run);
      }
      convert = going && DecideY(run, look, &job->exists, &job->own);
      if (convert) {
        job->xpath = run.xpath;
        job->ypath = run.ypath;
        inFlight.insert(key);
        pool->Convert(job);
        if (alone) going = FinishJobs(run, *pool, inFlight, 0, true);
      }
    }
    if (!convert) pool->Close(job);
    going = going && (pool->Size() <= bound || FinishJobs(run, *pool, inFlight, bound / 2, true)) &&
            FinishJobs(run, *pool, inFlight, 0, false);
    // The search's messages up to the next match go with that match.
    job = pool->Open();
    LogCaptureTo(&job->log);
    run.held = &job->report;
    found = going && FileFindNext(&run.handle, run.pattern, run.xpath, 0) != 0;
  }
  pool->Close(job);
  going = going && FinishJobs(run, *pool, inFlight, 0, true);
  LogCaptureTo(nullptr);
  run.held = nullptr;
  if (going) return kDriverContinue;
  // A conversion could not get its buffers: as it would have, the run ends
  // there, without the matches no thread has started, once the conversions
  // still going have ended.
  pool->DropWaiting();
  pool.reset();
  return 1;
}

// Opens the report at `path` for the run, before its search: every entry
// the search passes over and every match goes to it. False, after a fatal
// message, when it cannot be made.
bool OpenReport(Run& run, const char* path) {
  if (std::strcmp(path, "-") != 0) {
    // What killed runs left of this report: its temporaries no writer holds.
    const char* name = PathFileNamePart(path);
    (void)OutFileRemoveLeftovers(std::string(path, name).c_str(), name);
  }
  if (!run.report.Open(path)) {
    LogSetContext(FileLastErrorText(), nullptr, 0);
    LOG_MESSAGE(kMsgFatal, 0, &g_status, "FATAL ERROR: cannot write the report %s", path);
    LogClearContext();
    return false;
  }
  if (!run.report.ToStdout()) {
    run.reportKey = PathNameKey(PathFileNamePart(path));
    run.reportDirectory = PathDirectoryOf(path);
  }
  LogWatch(&run.watcher);
  FileFindSetSkipHook(ReportSearchSkip, &run);
  return true;
}

// Ends the report: it takes its name unless that would replace an input or
// a Y file of this run. False, after a fatal message, when it was not
// written.
bool CloseReport(Run& run) {
  if (!run.report.IsOpen()) return true;
  const char* path = run.report.Path().c_str();
  const bool ownYFile = !run.reportKey.empty() &&
                        run.written.Find(run.reportKey) != DriverNames::State::kNone &&
                        PathSameFile(run.reportDirectory.c_str(), run.directory) != 0;
  if (run.reportIsInput || ownYFile) {
    run.report.Discard();
    LOG_MESSAGE(kMsgFatal, 0, &g_status,
                "FATAL ERROR: the report %s would replace %s of this run, report not written", path,
                ownYFile ? "a Y file" : "an X-file");
    return false;
  }
  if (run.report.Close()) return true;
  LogSetContext(run.report.ErrorText().c_str(), nullptr, 0);
  LOG_MESSAGE(kMsgFatal, 0, &g_status, "FATAL ERROR: writing the report %s failed", path);
  LogClearContext();
  return false;
}

}  // namespace

int DriverHandleParseResult(const uint32_t* result, const char* programPath) {
  if (result == nullptr || *result == kCmdOk) return kDriverContinue;
  const uint32_t code = *result;
  if (code == kCmdUsage || code == kCmdUsageLong) {
    CmdPrintUsage(stdout, OptionTable, kOptionRows, programPath, LongFlags, kLongFlagCount);
    return 0;
  }
  if (code == kCmdHelp) {
    CmdPrintHelp(stdout, HelpTable, sizeof HelpTable);
    return 0;
  }
  if (code >= 200) {
    // The row of a code stands at position code - 200; the end row never matches.
    const uint32_t position = code - 200;
    if (position < kHelpRows - 1 && static_cast<uint32_t>(HelpTable[position].code) == code) {
      std::printf("%s\n", HelpTable[position].text);
      return 0;
    }
  }
  std::printf("Fatal error from CmdParseCmdLine, return %hu", static_cast<unsigned short>(code));
  return 1;
}

int DriverRun(int argc, char** argv) {
  char directory[kPathBufferSize];

  // A command line that reaches --version is answered with one line alone,
  // ahead of the banner, so that scripts can read it: "quorvale 1.5".
  CmdParseCmdLineQuietly(argc, argv, OptionTable, kOptionRows, LongFlags, kLongFlagCount);
  if (VersionRequested != 0) {
    std::printf("%s %s\n", kProgramName, kProgramRelease);
    return 0;
  }
  // A report on standard output has it to itself: messages go to stderr.
  const bool reportToStdout = ReportPath != nullptr && std::strcmp(ReportPath, "-") == 0;
  LogSetProgressToStderr(reportToStdout);
  std::fprintf(reportToStdout ? stderr : stdout, "%s %s %s\n", kProgramName, kProgramVersion,
               kProgramNotice);
  LibStartup(50000000, 1000000, 1);
  LibSetProgram(3, kProgramName);
  // A write past the file-size limit fails that file, not the run.
  LibIgnoreFileSizeSignal();

  const uint32_t* result =
      CmdParseCmdLine(argc, argv, OptionTable, kOptionRows, LongFlags, kLongFlagCount);
  const int action = DriverHandleParseResult(result, argc > 0 ? argv[0] : kProgramName);
  if (action != kDriverContinue) return action;
  ConvertSetSync(SyncRequested != 0);

  const CmdOption& input = OptionTable[kInputRow];
  const CmdOption& output = OptionTable[kOutputRow];
  const char* pattern = input.value;
  const char* outputDirectory = output.value;
  LOG_MESSAGE(kMsgProgress, 0, &g_status, "%s %s", kProgramName, kProgramVersion);
  LOG_MESSAGE(kMsgProgress, 0, &g_status, "%s\n", kProgramNotice);
  LOG_MESSAGE(kMsgProgress, 0, &g_status, "%s = %s", input.name, pattern);
  LOG_MESSAGE(kMsgProgress, 0, &g_status, "%s = %s", output.name, outputDirectory);

  // An empty directory text would become the file-system root once its
  // separator is added: refuse it rather than write Y files there.
  if (outputDirectory[0] == '\0') {
    LOG_MESSAGE(kMsgFatal, 0, &g_status,
                "FATAL ERROR: output directory is empty, which would mean the file-system "
                "root; give -o . for the current directory");
    return 1;
  }
  // The directory text always ends in a separator; a text that does not fit
  // its buffer ends the run before anything is converted.
  if (PathCopy(directory, outputDirectory) != 0 ||
      (PathEndsWithSeparator(directory) == 0 && PathAppendSeparator(directory) != 0)) {
    LOG_MESSAGE(kMsgFatal, 0, &g_status,
                "FATAL ERROR: output directory longer than %zu characters with its separator: %s",
                kPathMaxLength, outputDirectory);
    return 1;
  }
  // A directory that cannot take the Y files would fail every conversion:
  // say so once, with the system's reason, before anything is searched.
  if (PathCheckWritableDirectory(directory) != 0) {
    LogSetContext(FileLastErrorText(), nullptr, 0);
    LOG_MESSAGE(kMsgFatal, 0, &g_status,
                "FATAL ERROR: cannot write Y files into the output directory %s", outputDirectory);
    LogClearContext();
    return 1;
  }
  // What killed runs left: Y files' temporaries that no writer holds.
  (void)OutFileRemoveLeftovers(directory, "Y");
  uint32_t jobs = 1;
  if (!OptionJobs(OptionTable[kJobsRow].value, &jobs)) {
    LOG_MESSAGE(kMsgFatal, 0, &g_status,
                "FATAL ERROR: -j takes a number of files from 0 to %lu, not %s",
                static_cast<unsigned long>(kMaxJobs), OptionTable[kJobsRow].value);
    return 1;
  }

  // Entries the search reports and passes over (unreadable, overlong, names
  // the system would read as another file) count as skipped files.
  const uint32_t searchSkippedBefore = FileFindSkipped();
  Run run;
  run.pattern = pattern;
  run.directory = directory;
  run.directoryLength = static_cast<uint16_t>(std::strlen(directory));
  if (ReportPath != nullptr && !OpenReport(run, ReportPath)) return 1;
  // Syncing places Y files in groups, which takes the threads of -j N,
  // also for one conversion at a time.
  if (jobs > 1 || SyncRequested != 0) {
    const int exitCode = RunSeveralAtOnce(run, jobs);
    LogProgressClear();
    if (exitCode != kDriverContinue) {
      (void)CloseReport(run);
      return exitCode;
    }
  } else {
    while (FileFindNext(&run.handle, pattern, run.xpath, 0) != 0) ConvertInTurn(run);
  }
  LogProgressClear();
  FileFindSetSkipHook(nullptr, nullptr);
  LogWatch(nullptr);

  const uint32_t searchSkipped = FileFindSkipped() - searchSkippedBefore;
  // "No file matches" only when nothing was there to match: the search has
  // named what it could not see.
  if (run.matches == 0 && searchSkipped == 0) WarnNoMatch(pattern);
  const ConvertTotals totals = ConvertGetTotals();
  const uint32_t skipped = totals.skipped + run.refused + searchSkipped;
  if (MessageMask & kMsgProgress) {
    const std::string summary =
        ConvertSummaryText(totals.converted, totals.damaged, skipped, totals.samplesWritten);
    LogMessage(0, 0, 0, kMsgProgress, 0, __FILE__, __LINE__, &g_status, "%s", summary.c_str());
    // The converted files the user should look at: XBlocks that failed their
    // checks, sample counts that disagree with the XBlocks.
    for (const std::string& line : ConvertListingLines()) {
      LogMessage(0, 0, 0, kMsgProgress, 0, __FILE__, __LINE__, &g_status, "%s", line.c_str());
    }
  }
  if (!CloseReport(run)) return 1;
  // With --strict a script learns from the exit code alone whether every
  // match became a clean Y file.
  if (StrictRequested != 0 && (skipped != 0 || ConvertListedCount() != 0)) {
    return kDriverExitNotClean;
  }
  return 0;
}
