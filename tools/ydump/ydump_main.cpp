// SPDX-License-Identifier: Apache-2.0
// ydump: shows and checks quorvale's Y files (and the head of X-files).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kelvast_lib.h"
#include "kelvast_log.h"
#include "quorvale_version.h"
#include "ydump_file.h"
#include "ydump_options.h"
#include "ydump_time.h"

namespace {

// The codes are ordered by severity. Run keeps the largest one across all files, so one failed
// verification (3) outweighs a file that cannot be read (2).
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitBadFile = 2;
constexpr int kExitVerifyFailed = 3;

constexpr const char* kUsage =
    "Usage: ydump [--samples [--time] [--start TIME] [--end TIME]] [--verify] FILE...\n"
    "Shows the tags and header record of quorvale's Y files and X-files.\n"
    "  (no option)  the tags, the header record and whether the file is finished\n"
    "  --samples    the samples instead, one per line (Y files only)\n"
    "  --time       with --samples: each sample's ISO 8601 time and a tab before it\n"
    "               (implies --samples)\n"
    "  --start TIME, --end TIME\n"
    "               with --samples: only the samples whose time lies from TIME on,\n"
    "               up to TIME (both included); TIME is UTC,\n"
    "               YYYY-MM-DDTHH:MM:SS[.fraction][Z]\n"
    "  --verify     recompute the sample count, mean, largest and smallest from the\n"
    "               samples and check the tags against the file's size\n"
    "  -h, --help   this text\n"
    "  -V, --version  the version\n"
    "Exit codes: 0 everything shown or verified; 1 bad command line; 2 a file\n"
    "cannot be read or its tags are broken; 3 a verified file fails a check.\n";

struct Options {
  bool samples = false;
  bool time = false;
  bool verify = false;
  // The defaults span the whole int64 range, so a bound that was not given excludes nothing.
  int64_t from = INT64_MIN;  // --start
  int64_t to = INT64_MAX;    // --end
  bool window = false;       // either was given
  std::vector<std::string> files;
};

void Complain(const std::string& path, const std::string& what) {
  // Flushes stdout first so the complaint follows the output already printed when both streams go
  // to the same terminal.
  std::fflush(stdout);
  std::fprintf(stderr, "ydump: %s: %s\n", LogEscapedText(path).c_str(),
               LogEscapedText(what).c_str());
}

const char* TagRole(const YdumpFile& file, size_t index) {
  switch (file.tags[index].type) {
    case kTagTypeLeading:
      // Type 0 is called the leading tag only at index 0; later type-0 tags get no role.
      return index == 0 ? " (leading)" : "";
    case kTagTypeHeaderRecord:
      return " (header record)";
    case kTagTypeDataFormat:
      return " (data format)";
    case kTagTypeSamples:
      return " (samples)";
    case kTagTypeXBlocks:
      return " (XBlocks)";
    default:
      return "";
  }
}

std::string Number(double value) {
  char text[64];
  // to_chars gives the shortest text that reads back to the same double, independent of the
  // locale. Example: 100.0 prints as "100".
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// Lists the tags, then the record and format fields, then the file's state. Problems go to stderr
// and make the result kExitBadFile.
int ShowFile(const YdumpFile& file) {
  const char* kind = file.kind == YdumpKind::kYFile   ? "Y file"
                     : file.kind == YdumpKind::kXFile ? "X-file"
                                                      : "tagged file of unknown kind";
  std::printf("%s: %s, %llu bytes\n", LogEscapedText(file.path).c_str(), kind,
              static_cast<unsigned long long>(file.size));
  for (size_t i = 0; i < file.tags.size(); ++i) {
    const YdumpTag& tag = file.tags[i];
    std::printf("  tag at %llu: type %u%s, length %lu, aux %lu\n",
                static_cast<unsigned long long>(tag.offset), static_cast<unsigned>(tag.type),
                TagRole(file, i), static_cast<unsigned long>(tag.length),
                static_cast<unsigned long>(tag.aux));
  }
  if (file.hasRecord) {
    const YHeaderRecord& r = file.record;
    std::printf("  network       %s\n", YdumpText(r.network, sizeof r.network).c_str());
    std::printf("  station       %s\n", YdumpText(r.station, sizeof r.station).c_str());
    std::printf("  location      %s\n", YdumpText(r.location, sizeof r.location).c_str());
    std::printf("  channel       %s\n", YdumpText(r.channel, sizeof r.channel).c_str());
    std::printf("  start time    %s\n", YdumpIsoTime(r.startTimeNs).c_str());
    std::printf("  sample rate   %s\n", Number(r.sampleRate).c_str());
    std::printf("  sample count  %lu\n", static_cast<unsigned long>(r.sampleCount));
    std::printf("  mean          %ld\n", static_cast<long>(r.mean));
    std::printf("  largest       %ld\n", static_cast<long>(r.largest));
    std::printf("  smallest      %ld\n", static_cast<long>(r.smallest));
    std::printf("  file type     %s\n", YdumpText(r.fileType, sizeof r.fileType).c_str());
  } else {
    std::printf("  no header record\n");
  }
  if (file.hasFormat) {
    const auto order = static_cast<unsigned char>(file.format.byteOrder);
    const char* encoding = file.format.encoding == kEncodingSteim1  ? " (Steim-1 XBlocks)"
                           : file.format.encoding == kEncodingInt32 ? " (int32 samples)"
                                                                    : "";
    // A space (0x20) is excluded, so it prints as 0x20 instead of an invisible quoted character.
    if (order >= 0x21 && order < 0x7F) {
      std::printf("  data format   encoding %lu%s, byte order '%c'\n",
                  static_cast<unsigned long>(file.format.encoding), encoding, order);
    } else {
      std::printf("  data format   encoding %lu%s, byte order 0x%02X\n",
                  static_cast<unsigned long>(file.format.encoding), encoding,
                  static_cast<unsigned>(order));
    }
  }
  if (file.kind == YdumpKind::kYFile) {
    std::printf("  state         %s\n", YdumpIsFinished(file) ? "finished" : "unfinished");
  } else if (file.kind == YdumpKind::kXFile) {
    // Example: 10000 data bytes give 2 whole XBlocks and 1808 bytes over.
    std::printf("  XBlocks       %llu whole, %llu bytes over\n",
                static_cast<unsigned long long>(file.dataBytes / 4096),
                static_cast<unsigned long long>(file.dataBytes % 4096));
  }
  for (const std::string& problem : file.problems) Complain(file.path, problem);
  return file.problems.empty() ? kExitOk : kExitBadFile;
}

int ShowSamples(const YdumpFile& file, const Options& options) {
  if (file.kind != YdumpKind::kYFile) {
    Complain(file.path, "not a Y file: only Y files hold plain samples");
    return kExitBadFile;
  }
  const bool withTime = options.time;
  const int64_t start = file.hasRecord ? file.record.startTimeNs : 0;
  const double rate = file.hasRecord ? file.record.sampleRate : 0.0;
  YdumpSampleRange range{0, UINT64_MAX};
  if (options.window) {
    // A record with a rate that is not positive, or is NaN or infinite, gives no way to turn times
    // into sample indices.
    if (!file.hasRecord || !(rate > 0.0) || !std::isfinite(rate)) {
      Complain(file.path,
               "its sample rate gives the samples no times: --start and --end "
               "cannot choose among them");
      return kExitBadFile;
    }
    range = YdumpSamplesBetween(start, rate, file.dataBytes / 4, options.from, options.to);
  }
  // A time past what int64 nanoseconds hold is not shown (it would wrap to
  // 1677): the samples stop before the first such one, and ydump says why.
  const uint64_t available = std::min(range.stop, file.dataBytes / 4);
  // The time range is checked only when times are printed; otherwise all available samples are
  // shown.
  const uint64_t untimed = withTime ? YdumpFirstPastTimeRange(start, rate, available) : available;
  const bool cut = untimed < available;
  // Raising stop to at least first keeps the range valid; if the cut falls before the window,
  // nothing is printed.
  if (cut) range.stop = std::max(untimed, range.first);
  uint64_t index = range.first;
  std::string out;
  std::string error;
  const bool read = YdumpForEachSamples(
      file,
      [&](const int32_t* samples, size_t count) {
        // The buffer is reused per chunk, so each chunk costs one fwrite.
        out.clear();
        for (size_t i = 0; i < count; ++i, ++index) {
          if (withTime) {
            int64_t time = 0;
            // index counts from the start of the data, not from the window, because it begins at
            // range.first.
            YdumpSampleTime(start, rate, index, &time);
            out += YdumpIsoTime(time);
            out += '\t';
          }
          char text[16];
          // 16 characters hold the longest int32 text, "-2147483648" (11 characters).
          const auto result = std::to_chars(text, text + sizeof text, samples[i]);
          out.append(text, result.ptr);
          out += '\n';
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
      },
      &error, range.first, range.stop);
  if (!read) {
    Complain(file.path, error);
    return kExitBadFile;
  }
  if (cut) {
    // untimed is zero-based, hence the +1.
    Complain(file.path, "sample " + std::to_string(untimed + 1) +
                            " (counted from 1) and those after it lie past " + kYdumpLastTimeText +
                            ", the last time int64 nanoseconds hold: their times cannot be shown");
    return kExitBadFile;
  }
  // Checked after printing, so every whole sample is shown before the trailing partial one is
  // reported.
  if (file.dataBytes % 4 != 0) {
    Complain(file.path, "the data part ends with a partial sample");
    return kExitBadFile;
  }
  return kExitOk;
}

int VerifyFile(const YdumpFile& file) {
  YdumpStats stats;
  std::vector<std::string> failures;
  // The count printed is the samples read, which can differ from the header record's count only
  // when verification fails.
  if (YdumpVerify(file, &stats, &failures)) {
    std::printf("%s: verified: %llu samples, mean %ld, largest %ld, smallest %ld\n",
                LogEscapedText(file.path).c_str(), static_cast<unsigned long long>(stats.count),
                static_cast<long>(stats.mean), static_cast<long>(stats.largest),
                static_cast<long>(stats.smallest));
    return kExitOk;
  }
  for (const std::string& failure : failures) Complain(file.path, failure);
  return kExitVerifyFailed;
}

// Each file is inspected on its own, and one file's failure does not stop the others. --samples
// and --verify can both run; the plain listing runs only when neither is given.
int Run(const Options& options) {
  int exitCode = kExitOk;
  for (const std::string& path : options.files) {
    YdumpFile file;
    std::string error;
    int result = kExitOk;
    if (!YdumpInspect(path, &file, &error)) {
      Complain(path, error);
      result = kExitBadFile;
    } else {
      if (options.samples) result = ShowSamples(file, options);
      if (options.verify) {
        const int verified = VerifyFile(file);
        // Keeps the more severe of the sample output's and the verification's codes.
        if (verified > result) result = verified;
      }
      if (!options.samples && !options.verify) result = ShowFile(file);
    }
    if (result > exitCode) exitCode = result;
  }
  std::fflush(stdout);
  return exitCode;
}

}  // namespace

int Usage(const std::string& text) {
  // Appends the full usage text after the escaped message.
  std::fprintf(stderr, "ydump: %s\n%s", LogEscapedText(text).c_str(), kUsage);
  return kExitUsage;
}

int main(int argc, char** argv) {
  LibPrepareConsole();
  Options options;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // A lone "-" and every argument after "--" are taken as file names.
    if (!optionsEnd && arg[0] == '-' && arg[1] != '\0') {
      std::string error;
      // Window options are tried first. One may take the next argument as its TIME by advancing i.
      const YdumpWindowOption window =
          YdumpTakeWindowOption(argc, argv, &i, &options.from, &options.to, &error);
      if (window == YdumpWindowOption::kBad) return Usage(error);
      if (window == YdumpWindowOption::kTaken) {
        options.window = true;
      } else if (std::strcmp(arg, "--") == 0) {
        optionsEnd = true;
      } else if (std::strcmp(arg, "--samples") == 0) {
        options.samples = true;
      } else if (std::strcmp(arg, "--time") == 0) {
        // --time implies --samples, as the usage text says.
        options.samples = true;
        options.time = true;
      } else if (std::strcmp(arg, "--verify") == 0) {
        options.verify = true;
      } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
        std::fputs(kUsage, stdout);
        return kExitOk;
      } else if (std::strcmp(arg, "-V") == 0 || std::strcmp(arg, "--version") == 0) {
        std::puts("ydump (quorvale) " QUORVALE_VERSION);
        return kExitOk;
      } else {
        std::fprintf(stderr, "ydump: unknown option %s\n%s", LogEscapedText(arg).c_str(), kUsage);
        return kExitUsage;
      }
    } else {
      options.files.emplace_back(arg);
    }
  }
  if (options.files.empty()) return Usage("no file given");
  // Checked only after all arguments are read, so the order of the options does not matter.
  if (options.window && !options.samples) return Usage("--start and --end apply to --samples");
  // With only one bound given, the other keeps its extreme default, so this check cannot fail
  // then.
  if (options.to < options.from) return Usage("--end lies before --start");
  return Run(options);
}
