// SPDX-License-Identifier: Apache-2.0
// y2mseed: writes the samples of quorvale's Y files as miniSEED records.
// See kHelp for the command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "kelvast_error.h"
#include "kelvast_file.h"
#include "kelvast_find.h"
#include "kelvast_lib.h"
#include "kelvast_log.h"
#include "kelvast_newfile.h"
#include "kelvast_outfile.h"
#include "kelvast_path.h"
#include "quorvale_version.h"
#include "y2mseed.h"
#include "ydump_options.h"
#include "ydump_time.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kHelp =
    "Usage: y2mseed [OPTIONS] Y...\n"
    "Writes the samples of quorvale's Y files as miniSEED records, one file\n"
    "NAME.mseed per Y file NAME, with network, station, location, channel, start\n"
    "time and sample rate from the Y file's header record.\n"
    "\n"
    "  -d DIR        write the NAME.mseed files into DIR (default: the current\n"
    "                directory)\n"
    "  -o FILE       write the records of every Y file into FILE instead, one after\n"
    "                the other (FILE is written only if every Y file converts)\n"
    "  -e ENCODING   10 Steim-1, 11 Steim-2, 3 int32; without -e Steim-2, or\n"
    "                Steim-1 for a Y file whose differences between neighbouring\n"
    "                samples exceed Steim-2's 30 bits (with a note naming it)\n"
    "  -r BYTES      record length: 512, 1024, 2048, 4096 (default) or 8192\n"
    "  --start TIME  only the samples at or after TIME (UTC,\n"
    "                YYYY-MM-DDTHH:MM:SS[.fraction][Z]); a Y file without any is\n"
    "                passed over with a note\n"
    "  --end TIME    only the samples at or before TIME\n"
    "  --force       also convert an unfinished Y file (the samples it holds) and\n"
    "                a rate that miniSEED's factor and multiplier cannot hold\n"
    "  -v            one line per file written\n"
    "  -h, --help    show this text\n"
    "  -V, --version show the version\n"
    "\n"
    "Every record starts at the time of its first sample, computed from the Y\n"
    "file's start time and rate and rounded to the nearest microsecond\n"
    "(libmseed's resolution). An output is written under a temporary name beside\n"
    "it and renamed into place when complete; a failure leaves nothing behind.\n"
    "Refused: a Y file that ydump --verify fails (an unfinished one passes with\n"
    "--force), one without samples, an output that is one of the Y files.\n"
    "Exit codes: 0 written; 1 command-line error; 2 a Y file it cannot use;\n"
    "3 an output cannot be written.\n";

struct Options {
  std::string directory;
  std::string output;
  bool haveDirectory = false;
  bool haveOutput = false;
  Y2mseedSettings settings;
  bool verbose = false;
  bool help = false;
  bool version = false;
  bool window = false;  // --start or --end given
  std::vector<std::string> inputs;
};

int Usage(const std::string& text) {
  std::fprintf(stderr, "y2mseed: %s\n(y2mseed --help shows the options)\n",
               LogEscapedText(text).c_str());
  return kY2mseedExitUsage;
}

void Complain(const std::string& path, const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "y2mseed: %s: %s\n", LogEscapedText(path).c_str(),
               LogEscapedText(what).c_str());
}

bool ParseInt(std::string_view text, int* value) {
  if (text.empty() || text.size() > 6) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

// Fills `options` from argv. Returns an error text, empty on success.
std::string ParseArguments(int argc, char** argv, Options* options) {
  bool optionsEnd = false;
  std::string error;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
      options->inputs.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
    } else if (arg == "-h" || arg == "--help") {
      options->help = true;
    } else if (arg == "-V" || arg == "--version") {
      options->version = true;
    } else if (arg == "-v") {
      options->verbose = true;
    } else if (arg == "--force") {
      options->settings.force = true;
    } else if (const YdumpWindowOption window = YdumpTakeWindowOption(
                   argc, argv, &i, &options->settings.fromNs, &options->settings.toNs, &error);
               window != YdumpWindowOption::kOther) {
      if (window == YdumpWindowOption::kBad) return error;
      options->window = true;
    } else if (arg.size() >= 2 && arg[1] != '-' && std::strchr("doer", arg[1]) != nullptr) {
      // -X VALUE or -XVALUE
      std::string value;
      if (arg.size() > 2) {
        value = arg.substr(2);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        return "option " + std::string(arg) + " needs a value";
      }
      switch (arg[1]) {
        case 'd':
          if (value.empty()) return "-d: the directory is empty";
          options->directory = value;
          options->haveDirectory = true;
          break;
        case 'o':
          if (value.empty()) return "-o: the file name is empty";
          options->output = value;
          options->haveOutput = true;
          break;
        case 'e':
          if (!ParseInt(value, &options->settings.encoding) ||
              !Y2mseedEncodingValid(options->settings.encoding)) {
            return "-e: \"" + value + "\" is not 10 (Steim-1), 11 (Steim-2) or 3 (int32)";
          }
          options->settings.encodingAsked = true;
          break;
        default:
          if (!ParseInt(value, &options->settings.recordLength) ||
              !Y2mseedRecordLengthValid(options->settings.recordLength)) {
            return "-r: \"" + value + "\" is not 512, 1024, 2048, 4096 or 8192";
          }
          break;
      }
    } else {
      return "unknown option " + std::string(arg);
    }
  }
  if (options->help || options->version) return {};
  if (options->haveDirectory && options->haveOutput) return "give -d or -o, not both";
  if (options->inputs.empty()) return "no Y file given";
  if (options->settings.toNs < options->settings.fromNs) return "--end lies before --start";
  return {};
}

bool SameFile(const std::string& a, const std::string& b) {
  return PathSameFile(a.c_str(), b.c_str()) != 0;
}

// An output on its way, through the output-file component: the records go
// to a temporary file made beside it, which takes the output's name only
// when everything was written. A failed or interrupted conversion leaves no
// file behind, and an earlier file of the output's name stays as it was
// until the rename.
class PendingOutput {
 public:
  explicit PendingOutput(std::string path) : path_(std::move(path)) {}
  ~PendingOutput() { Discard(); }
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  // Creates the temporary file; false with `*error` set when it cannot, or
  // when the output's name is taken by a device, a pipe or a socket, which
  // the rename would take away (as the super user even /dev/null).
  bool Open(std::string* error) {
    if (PathIsRegularOrAbsent(path_.c_str()) == 0 && PathIsDirectory(path_.c_str()) == 0) {
      *error =
          "it is not a regular file (a device, a pipe or a socket), which y2mseed does not "
          "replace; nothing written";
      return false;
    }
    if (OutFileCreate(path_.c_str(), {}, streamBuffer_, &out_) != 0) {
      *error = std::string("cannot create a file beside it: ") + FileLastErrorText();
      return false;
    }
    return true;
  }
  std::FILE* file() const { return out_.spool.stream; }

  // Writes out and closes the temporary file and gives it the output's
  // name; false with `*error` set (and nothing left) when a step fails.
  bool Commit(std::string* error) {
    const OutFileStep failed = OutFileCommit(&out_, false);
    if (failed == OutFileStep::kNone) return true;
    *error = std::string(failed == OutFileStep::kRename ? "cannot give it its name: "
                                                        : "writing it failed: ") +
             FileLastErrorText();
    return false;
  }

  // Closes and removes the temporary file, if any.
  void Discard() { OutFileDiscard(&out_); }

 private:
  std::string path_;
  OutFile out_;
  char streamBuffer_[BUFSIZ];
};

void Report(const Options& options, const std::string& input, const std::string& output,
            const Y2mseedResult& result) {
  if (result.storedRate != result.rate) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "the sample rate %.17g is stored as %.17g, the nearest rate miniSEED's "
                  "factor and multiplier hold",
                  result.rate, result.storedRate);
    Complain(input, text);
  }
  if (!result.encodingNote.empty()) Complain(input, result.encodingNote);
  if (!options.verbose) return;
  std::printf("y2mseed: %s -> %s: %llu samples in %llu records (%s, %d bytes)%s\n",
              LogEscapedText(input).c_str(), LogEscapedText(output).c_str(),
              static_cast<unsigned long long>(result.samples),
              static_cast<unsigned long long>(result.records), Y2mseedEncodingName(result.encoding),
              options.settings.recordLength,
              result.startRounded ? ", start time rounded to the microsecond" : "");
}

// The window of --start and --end, for messages.
std::string WindowText(const Options& options) {
  const Y2mseedSettings& s = options.settings;
  if (s.fromNs == INT64_MIN) return "up to " + YdumpIsoTime(s.toNs);
  if (s.toNs == INT64_MAX) return "from " + YdumpIsoTime(s.fromNs) + " on";
  return "from " + YdumpIsoTime(s.fromNs) + " to " + YdumpIsoTime(s.toNs);
}

// Every Y file into one output; all or nothing.
int WriteOne(const Options& options) {
  for (const std::string& input : options.inputs) {
    if (SameFile(input, options.output)) {
      Complain(options.output, "is one of the Y files; nothing written");
      return kY2mseedExitWriteFailed;
    }
  }
  PendingOutput output(options.output);
  uint64_t written = 0;  // samples
  std::string error;
  if (!output.Open(&error)) {
    Complain(options.output, error);
    return kY2mseedExitWriteFailed;
  }
  for (const std::string& input : options.inputs) {
    Y2mseedResult result;
    const int code = Y2mseedConvert(input, output.file(), options.settings, &result, &error);
    if (code != kY2mseedExitOk) {
      Complain(input, error);
      output.Discard();
      Complain(options.output, "not written");
      return code;
    }
    if (result.samples == 0) {
      Complain(input, "no samples " + WindowText(options) + "; nothing taken from it");
      continue;
    }
    written += result.samples;
    Report(options, input, options.output, result);
  }
  if (written == 0) {
    output.Discard();
    Complain(options.output, "no Y file has samples " + WindowText(options) + "; not written");
    return kY2mseedExitBadInput;
  }
  if (!output.Commit(&error)) {
    Complain(options.output, error);
    return kY2mseedExitWriteFailed;
  }
  return kY2mseedExitOk;
}

// One Y file into `output`; what Y2mseedConvert returns, or
// kY2mseedExitWriteFailed. `*samples` receives the number of samples
// written: 0 when a window holds none, and then nothing is written.
int WriteFile(const Options& options, const std::string& input, const std::string& output,
              uint64_t* samples) {
  *samples = 0;
  PendingOutput pending(output);
  std::string error;
  if (!pending.Open(&error)) {
    Complain(output, error);
    return kY2mseedExitWriteFailed;
  }
  Y2mseedResult result;
  const int code = Y2mseedConvert(input, pending.file(), options.settings, &result, &error);
  if (code != kY2mseedExitOk) {
    Complain(input, error);
    return code;
  }
  if (result.samples == 0) {
    Complain(input, "no samples " + WindowText(options) + "; nothing written for it");
    return kY2mseedExitOk;
  }
  if (!pending.Commit(&error)) {
    Complain(output, error);
    return kY2mseedExitWriteFailed;
  }
  *samples = result.samples;
  Report(options, input, output, result);
  return kY2mseedExitOk;
}

// One NAME.mseed per Y file; a failed file does not stop the others.
int WriteEach(const Options& options) {
  // A directory that cannot take the files would fail each of them: say so
  // once, with the system's reason, before anything is converted. (A text
  // too long for the check is left to the writes.)
  if (options.haveDirectory && options.directory.size() <= kPathMaxLength &&
      PathCheckWritableDirectory(options.directory.c_str()) != 0) {
    Complain(options.directory,
             std::string("cannot write the .mseed files into this directory (-d): ") +
                 FileLastErrorText() + "; nothing written");
    return kY2mseedExitWriteFailed;
  }
  int exitCode = kY2mseedExitOk;
  std::set<fs::path> written;
  std::vector<std::string> writtenPaths;
  size_t empty = 0;  // Y files without samples in the window
  const fs::path directory = options.haveDirectory ? fs::path(options.directory) : fs::path();
  for (const std::string& input : options.inputs) {
    const fs::path name = fs::path(input).filename();
    int code = kY2mseedExitOk;
    if (name.empty() || name == "." || name == "..") {
      Complain(input, "not a file name");
      code = kY2mseedExitBadInput;
    }
    const std::string output = (directory / (name.string() + ".mseed")).string();
    if (code == kY2mseedExitOk) {
      // By spelling for outputs not yet written, by identity for the Y files
      // and the outputs already written (links, other spellings).
      const fs::path key = fs::absolute(output).lexically_normal();
      bool clash = !written.insert(key).second;
      for (const std::string& other : options.inputs) clash = clash || SameFile(other, output);
      for (const std::string& other : writtenPaths) clash = clash || SameFile(other, output);
      if (clash) {
        Complain(input, "its output " + output +
                            " would replace a Y file or the output of another Y file of this "
                            "run; skipped");
        code = kY2mseedExitWriteFailed;
      }
    }
    if (code == kY2mseedExitOk) {
      uint64_t samples = 0;
      code = WriteFile(options, input, output, &samples);
      if (samples != 0) writtenPaths.push_back(output);
      if (code == kY2mseedExitOk && samples == 0) ++empty;
    }
    if (code > exitCode) exitCode = code;
  }
  // A window that none of the Y files reaches is a mistake, not a success.
  if (empty == options.inputs.size()) exitCode = kY2mseedExitBadInput;
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  LibPrepareConsole();
  // A file-size limit fails the write instead of ending the program, so that
  // the temporary file is removed.
  LibIgnoreFileSizeSignal();
  Options options;
  const std::string parseError = ParseArguments(argc, argv, &options);
  if (options.help) {
    std::fputs(kHelp, stdout);
    return kY2mseedExitOk;
  }
  if (options.version) {
    std::puts("y2mseed (quorvale) " QUORVALE_VERSION);
    return kY2mseedExitOk;
  }
  if (!parseError.empty()) return Usage(parseError);
  const int code = options.haveOutput ? WriteOne(options) : WriteEach(options);
  std::fflush(stdout);
  return code;
}
