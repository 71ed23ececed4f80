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
#include <vector>

#include "quorvale_version.h"
#include "y2mseed.h"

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
    "  -e ENCODING   10 Steim-1, 11 Steim-2 (default), 3 int32\n"
    "  -r BYTES      record length: 512, 1024, 2048, 4096 (default) or 8192\n"
    "  --force       also convert an unfinished Y file (the samples it holds)\n"
    "  -v            one line per file written\n"
    "  -h, --help    show this text\n"
    "  -V, --version show the version\n"
    "\n"
    "Start times are kept to the microsecond (libmseed's resolution): a finer\n"
    "part is rounded to the nearest microsecond.\n"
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
  std::vector<std::string> inputs;
};

int Usage(const std::string& text) {
  std::fprintf(stderr, "y2mseed: %s\n(y2mseed --help shows the options)\n", text.c_str());
  return kY2mseedExitUsage;
}

void Complain(const std::string& path, const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "y2mseed: %s: %s\n", path.c_str(), what.c_str());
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
  return {};
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code code;
  return fs::equivalent(a, b, code) && !code;
}

// Opens a temporary file beside `path`; the records go there and the file
// takes its final name only when everything was written, so that a failed
// conversion never leaves a complete-looking but short miniSEED file.
std::FILE* OpenPart(const std::string& part, std::string* error) {
  std::FILE* file = std::fopen(part.c_str(), "wb");
  if (file == nullptr) *error = std::string("cannot create it: ") + std::strerror(errno);
  return file;
}

int FinishPart(std::FILE* file, const std::string& part, const std::string& path, bool keep,
               std::string* error) {
  const bool closed = std::fclose(file) == 0;
  if (keep && !closed) {
    *error = std::string("writing it failed: ") + std::strerror(errno);
    keep = false;
  }
  std::error_code code;
  if (keep) {
    fs::rename(part, path, code);
    if (!code) return kY2mseedExitOk;
    *error = "cannot give it its name: " + code.message();
  }
  fs::remove(part, code);
  return kY2mseedExitWriteFailed;
}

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
  if (!options.verbose) return;
  std::printf("y2mseed: %s -> %s: %llu samples in %llu records (%s, %d bytes)%s\n", input.c_str(),
              output.c_str(), static_cast<unsigned long long>(result.samples),
              static_cast<unsigned long long>(result.records),
              Y2mseedEncodingName(options.settings.encoding), options.settings.recordLength,
              result.startRounded ? ", start time rounded to the microsecond" : "");
}

// Every Y file into one output; all or nothing.
int WriteOne(const Options& options) {
  for (const std::string& input : options.inputs) {
    if (SameFile(input, options.output)) {
      Complain(options.output, "is one of the Y files; nothing written");
      return kY2mseedExitWriteFailed;
    }
  }
  const std::string part = options.output + ".part";
  std::string error;
  std::FILE* file = OpenPart(part, &error);
  if (file == nullptr) {
    Complain(part, error);
    return kY2mseedExitWriteFailed;
  }
  for (const std::string& input : options.inputs) {
    Y2mseedResult result;
    const int code = Y2mseedConvert(input, file, options.settings, &result, &error);
    if (code != kY2mseedExitOk) {
      Complain(input, error);
      std::string ignored;
      FinishPart(file, part, options.output, false, &ignored);
      Complain(options.output, "not written");
      return code;
    }
    Report(options, input, options.output, result);
  }
  if (FinishPart(file, part, options.output, true, &error) != kY2mseedExitOk) {
    Complain(options.output, error);
    return kY2mseedExitWriteFailed;
  }
  return kY2mseedExitOk;
}

// One NAME.mseed per Y file; a failed file does not stop the others.
int WriteEach(const Options& options) {
  int exitCode = kY2mseedExitOk;
  std::set<fs::path> written;
  const fs::path directory = options.haveDirectory ? fs::path(options.directory) : fs::path();
  for (const std::string& input : options.inputs) {
    const fs::path name = fs::path(input).filename();
    int code = kY2mseedExitOk;
    if (name.empty() || name == "." || name == "..") {
      Complain(input, "not a file name");
      code = kY2mseedExitBadInput;
    }
    const std::string output = (directory / (name.string() + ".mseed")).string();
    std::string error;
    if (code == kY2mseedExitOk) {
      const fs::path key = fs::absolute(output).lexically_normal();
      bool clash = !written.insert(key).second;
      for (const std::string& other : options.inputs) clash = clash || SameFile(other, output);
      if (clash) {
        Complain(input, "its output " + output +
                            " would replace a Y file or the output of another Y file of this "
                            "run; skipped");
        code = kY2mseedExitWriteFailed;
      }
    }
    if (code == kY2mseedExitOk) {
      const std::string part = output + ".part";
      std::FILE* file = OpenPart(part, &error);
      if (file == nullptr) {
        Complain(output, error);
        code = kY2mseedExitWriteFailed;
      } else {
        Y2mseedResult result;
        code = Y2mseedConvert(input, file, options.settings, &result, &error);
        if (code != kY2mseedExitOk) {
          Complain(input, error);
          std::string ignored;
          FinishPart(file, part, output, false, &ignored);
        } else {
          code = FinishPart(file, part, output, true, &error);
          if (code != kY2mseedExitOk) {
            Complain(output, error);
          } else {
            Report(options, input, output, result);
          }
        }
      }
    }
    if (code > exitCode) exitCode = code;
  }
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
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
