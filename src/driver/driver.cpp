// SPDX-License-Identifier: Apache-2.0
#include "driver.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "convert.h"
#include "kelvast.h"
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
    LOG_MESSAGE(kMsgWarning, 0, &g_status, "WARNING: no file matches the pattern %s", pattern);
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
  char xpath[kPathBufferSize] = {};
  char directory[kPathBufferSize];
  char ypath[kPathBufferSize];

  std::printf("%s %s %s\n", kProgramName, kProgramVersion, kProgramNotice);
  LibStartup(50000000, 1000000, 1);
  LibSetProgram(3, kProgramName);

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
  const auto directoryLength = static_cast<uint16_t>(std::strlen(directory));

  int32_t handle = 0;
  uint32_t matches = 0;
  // Entries the search reports and passes over (unreadable, overlong, names
  // the system would read as another file) count as skipped files.
  const uint32_t searchSkippedBefore = FileFindSkipped();
  uint32_t refused = 0;
  // The Y files this run has written, by identity (so that links and
  // letter case cannot disguise them): those it finished and those it left
  // unfinished.
  FileIdentitySet finished;
  FileIdentitySet unfinished;
  while (FileFindNext(&handle, pattern, xpath, 0) != 0) {
    // The search finds matches as they are asked for: in a directory it
    // enters late it may meet the run's own Y files, which are no input.
    FileIdentity identity;
    if (finished.Size() + unfinished.Size() != 0 && FileFindMatchIdentity(handle, &identity) == 0 &&
        (finished.Contains(identity) || unfinished.Contains(identity))) {
      continue;
    }
    ++matches;
    const char* name = PathFileNamePart(xpath);
    const size_t nameLength = std::strlen(name);
    if (nameLength == 0 || directoryLength + nameLength > kPathMaxLength) {
      ++refused;
      LOG_MESSAGE(kMsgWarning, 0, &g_status,
                  "WARNING: Y path for %s would be longer than %zu characters, file skipped", xpath,
                  kPathMaxLength);
      continue;
    }
    std::memcpy(ypath, directory, directoryLength + 1u);
    PathGetFileName(ypath + directoryLength, xpath);
    ypath[directoryLength] = 'Y';
    // A Y file must not replace an input of this run (another match, under
    // whatever name; the match itself is ConvertXFile's to refuse), nor a Y
    // file that an earlier match finished: Y names drop the X-file's
    // directory and first character, so different matches can share one,
    // and a link or another letter case can lead two names to one file. A
    // Y file that an earlier match left unfinished holds nothing worth
    // keeping: a later match of the same Y file may replace it.
    const bool exists = FileGetIdentity(ypath, &identity) == 0;
    const bool ownFinished = exists && finished.Contains(identity);
    const bool own = ownFinished || (exists && unfinished.Contains(identity));
    if (exists && !own && FileFindIsMatch(handle, ypath) != 0 && PathSameFile(xpath, ypath) == 0) {
      ++refused;
      LOG_MESSAGE(kMsgWarning, 0, &g_status,
                  "WARNING: Y file %s would replace an X-file of this run, %s skipped", ypath,
                  xpath);
      continue;
    }
    if (ownFinished) {
      ++refused;
      LOG_MESSAGE(kMsgWarning, 0, &g_status,
                  "WARNING: Y file %s belongs to another X-file of this run, %s skipped", ypath,
                  xpath);
      continue;
    }
    LOG_MESSAGE(kMsgProgress, 0, &g_status, "Decompressing %s into %s", xpath, ypath);
    const uint32_t convertedBefore = ConvertGetTotals().converted;
    ConvertXFile(xpath, ypath);
    // A finished Y file is the run's own. An unfinished one is only when
    // the run made it: a file that was there before may be one the
    // conversion refused to touch (an X-file itself).
    const bool completed = ConvertGetTotals().converted != convertedBefore;
    if ((completed || !exists || own) && FileGetIdentity(ypath, &identity) == 0) {
      (completed ? finished : unfinished).Insert(identity);
    }
  }

  const uint32_t searchSkipped = FileFindSkipped() - searchSkippedBefore;
  // "No file matches" only when nothing was there to match: the search has
  // named what it could not see.
  if (matches == 0 && searchSkipped == 0) WarnNoMatch(pattern);
  if (MessageMask & kMsgProgress) {
    const ConvertTotals totals = ConvertGetTotals();
    const std::string summary =
        ConvertSummaryText(totals.converted, totals.damaged,
                           totals.skipped + refused + searchSkipped, totals.samplesWritten);
    LogMessage(0, 0, 0, kMsgProgress, 0, __FILE__, __LINE__, &g_status, "%s", summary.c_str());
    // The converted files the user should look at: XBlocks that failed their
    // checks, sample counts that disagree with the XBlocks.
    for (const std::string& line : ConvertListingLines()) {
      LogMessage(0, 0, 0, kMsgProgress, 0, __FILE__, __LINE__, &g_status, "%s", line.c_str());
    }
  }
  return 0;
}
