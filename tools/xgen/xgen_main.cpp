// SPDX-License-Identifier: Apache-2.0
// xgen: writes an X-file from a synthetic signal, raw int32 samples or
// 4096-byte SEED data records. See PrintHelp for the command line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kelvast_file.h"
#include "kelvast_lib.h"
#include "kelvast_log.h"
#include "kelvast_newfile.h"
#include "quorvale_version.h"
#include "xgen.h"

namespace {

// The exit codes listed at the end match kXgenExitOk, kXgenExitUsage, kXgenExitBadInput and
// kXgenExitWriteFailed.
constexpr const char* kHelp =
    "Usage: xgen [OPTIONS] OUTPUT\n"
    "Writes an X-file (Steim-1 XBlocks behind a tagged header) to OUTPUT.\n"
    "\n"
    "Input, one of (default: --signal noise):\n"
    "  --signal KIND         synthetic samples; KIND is noise, events, fullrange,\n"
    "                        constant or steps\n"
    "  --from-raw FILE       samples from FILE, little-endian int32, 4 bytes each\n"
    "  --from-records FILE   4096-byte SEED data records with Steim-1 data at offset\n"
    "                        64 (blockette 1000 required), wrapped as they are; the\n"
    "                        header record comes from the first record; the records\n"
    "                        must be one channel at one rate, each starting where\n"
    "                        the one before ends (within half a sample period)\n"
    "  --split               with --from-records: write one X-file per continuous\n"
    "                        run of one channel instead of refusing a change of\n"
    "                        channel or rate, a gap or an overlap. The first run\n"
    "                        goes to OUTPUT; when OUTPUT ends in digits the next\n"
    "                        runs count on from them (X0001, X0002, X0003, ...),\n"
    "                        otherwise they go to OUTPUT.1, OUTPUT.2, ...; one line\n"
    "                        per file written names it, its channel, start and\n"
    "                        samples. No OUTPUT name may be the input file.\n"
    "Synthetic signal:\n"
    "  --samples N           number of samples (default 10000)\n"
    "  --seed N              random seed, 0 to 18446744073709551615 (default 1);\n"
    "                        constant: the sample value, -2147483648 to 2147483647\n"
    "Layout and metadata (not with --from-records):\n"
    "  --order I|M           byte order of the XBlocks: I little-endian (default),\n"
    "                        M big-endian\n"
    "  --network CODE        network code, up to 2 characters (default XX)\n"
    "  --station CODE        station code, up to 5 characters (default XGEN)\n"
    "  --location CODE       location code, up to 2 characters (default 00)\n"
    "  --channel CODE        channel code, up to 3 characters (default HHZ)\n"
    "  --start TIME          first sample, UTC, YYYY-MM-DDTHH:MM:SS[.fraction][Z]\n"
    "                        (default 2024-01-01T00:00:00)\n"
    "  --rate HZ             samples per second (default 100)\n"
    "  --per-block N         at most N samples per XBlock (default: as many as fit)\n"
    "  -h, --help            show this text\n"
    "  -V, --version         show the version\n"
    "\n"
    "Options take their value as the next argument or after '='.\n"
    "Exit codes: 0 written; 1 command-line error; 2 input it cannot use;\n"
    "3 OUTPUT cannot be written or is the input.\n";

int Usage(const std::string& text) {
  // The text is escaped because it can quote user arguments. Returning kXgenExitUsage lets callers
  // write `return Usage(...)`.
  std::fprintf(stderr, "xgen: %s\n(xgen --help shows the options)\n", LogEscapedText(text).c_str());
  return kXgenExitUsage;
}

bool ParseUnsigned(std::string_view text, uint64_t limit, uint64_t* value) {
  // UINT64_MAX has 20 digits, so longer text is refused before the loop. A sign, spaces and an
  // empty string are refused too.
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<uint64_t>(c - '0');
    // This guarantees v * 10 + digit <= limit without overflow. With limit 4294967295 and v =
    // 429496729: digit 6 gives (4294967289) / 10 = 429496728 < v, so it is refused; digit 5 gives
    // 429496729, which is not below v, so it is accepted.
    if (v > (limit - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = v;
  return true;
}

// A whole number from INT32_MIN to INT32_MAX, with an optional sign.
bool ParseInt32(std::string_view text, int32_t* value) {
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  uint64_t magnitude = 0;
  // The negative limit is one larger, so "-2147483648" is accepted. Its magnitude, 2^31, is
  // negated in 64 bits before narrowing. A bare "-" or "+" leaves empty text, which ParseUnsigned
  // refuses.
  const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  if (!ParseUnsigned(text, limit, &magnitude)) return false;
  *value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                    : static_cast<int32_t>(magnitude);
  return true;
}

bool ParseRate(const std::string& text, double* rate) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // strtod must consume the whole text; a trailing character or an out-of-range value (ERANGE)
  // fails. "inf" or "nan" get through here but are refused later by XgenCheckStation in
  // ParseLayout.
  if (errno != 0 || end != text.c_str() + text.size()) return false;
  *rate = v;
  return true;
}

struct Options {
  // An unset optional means the option was not given, which lets later checks tell an explicit
  // value from a default. A repeated option keeps its last value.
  std::optional<std::string> signal, fromRaw, fromRecords;
  std::optional<std::string> samples, seed, order, network, station, location, channel, start, rate,
      perBlock;
  std::string output;
  bool help = false;
  bool split = false;
  bool version = false;
};

// Fills `options` from argv. Returns an error text, empty on success.
std::string ParseArguments(int argc, char** argv, Options* options) {
  struct Entry {
    const char* name;
    std::optional<std::string> Options::*field;
  };
  // Pointers to members let one branch below store the value of any valued option into its field.
  static const Entry kEntries[] = {{"--signal", &Options::signal},
                                   {"--from-raw", &Options::fromRaw},
                                   {"--from-records", &Options::fromRecords},
                                   {"--samples", &Options::samples},
                                   {"--seed", &Options::seed},
                                   {"--order", &Options::order},
                                   {"--network", &Options::network},
                                   {"--station", &Options::station},
                                   {"--location", &Options::location},
                                   {"--channel", &Options::channel},
                                   {"--start", &Options::start},
                                   {"--rate", &Options::rate},
                                   {"--per-block", &Options::perBlock}};
  bool haveOutput = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      options->help = true;
      continue;
    }
    if (arg == "--split") {
      options->split = true;
      continue;
    }
    if (arg == "-V" || arg == "--version") {
      options->version = true;
      continue;
    }
    // A lone "-" fails the size test, so it is taken as OUTPUT rather than as an option.
    if (arg.size() > 1 && arg[0] == '-') {
      const size_t equals = arg.find('=');
      const std::string_view name = arg.substr(0, equals);
      const Entry* entry = nullptr;
      for (const Entry& candidate : kEntries) {
        // Only an exact match of the part before '=' counts; abbreviations are unknown options.
        if (name == candidate.name) entry = &candidate;
      }
      if (entry == nullptr) return "unknown option " + std::string(name);
      if (equals != std::string_view::npos) {
        options->*(entry->field) = std::string(arg.substr(equals + 1));
      } else if (i + 1 < argc) {
        // The next argument is taken as it is, even when it begins with '-'; for example, "--seed
        // -5" gives the seed "-5".
        options->*(entry->field) = std::string(argv[++i]);
      } else {
        return "option " + std::string(name) + " needs a value";
      }
      continue;
    }
    if (haveOutput) return "more than one OUTPUT given: " + std::string(arg);
    options->output = arg;
    haveOutput = true;
  }
  // --help and --version need no OUTPUT. Run checks them before this error text, so "xgen --help
  // --bogus" still prints help.
  if (!options->help && !options->version && !haveOutput) return "no OUTPUT file given";
  return {};
}

// Complains and returns true when `output` names the file `input` (by
// identity: a link or another spelling of the same file counts), which the
// write would replace.
bool IsInput(const std::string& output, const std::string& input) {
  // Only a result of 0 from PathSameFile lets the write go ahead.
  if (PathSameFile(input.c_str(), output.c_str()) == 0) return false;
  std::fprintf(stderr, "xgen: %s is the input %s; nothing written\n",
               LogEscapedText(output).c_str(), LogEscapedText(input).c_str());
  return true;
}

// Builds the station and layout from the options (synthetic and raw input).
std::string ParseLayout(const Options& options, XgenStation* station, char* order,
                        uint32_t* perBlock) {
  if (options.network) station->network = *options.network;
  if (options.station) station->station = *options.station;
  if (options.location) station->location = *options.location;
  if (options.channel) station->channel = *options.channel;
  // The time and rate are parsed straight into `*station`. XgenCheckStation below then checks the
  // codes and the rate together, after every override has been applied.
  if (options.start && !XgenParseTime(*options.start, &station->startTimeNs)) {
    return "--start: \"" + *options.start +
           "\" is not a UTC time YYYY-MM-DDTHH:MM:SS[.fraction] (1678-2261)";
  }
  if (options.rate && !ParseRate(*options.rate, &station->sampleRate)) {
    return "--rate: \"" + *options.rate + "\" is not a number";
  }
  std::string error;
  if (!XgenCheckStation(*station, &error)) return error;
  if (options.order) {
    // Only exact "I" or "M" is accepted; lowercase is refused.
    if (*options.order != "I" && *options.order != "M") {
      return "--order: \"" + *options.order + "\" is neither I nor M";
    }
    *order = (*options.order)[0];
  }
  if (options.perBlock) {
    uint64_t value = 0;
    // 0 is refused because XgenEncodeBlocks takes 0 to mean no limit.
    if (!ParseUnsigned(*options.perBlock, UINT32_MAX, &value) || value == 0) {
      return "--per-block: \"" + *options.perBlock + "\" is not a positive whole number";
    }
    *perBlock = static_cast<uint32_t>(value);
  }
  return {};
}

// --from-records: wraps the records into OUTPUT, or with --split one X-file
// per continuous run. Returns the exit code.
int WrapRecords(const Options& options) {
  // These options are refused, exiting with code 1, instead of being ignored, because each
  // record's own header supplies them.
  if (options.order || options.network || options.station || options.location || options.channel ||
      options.start || options.rate || options.perBlock) {
    return Usage(
        "--from-records takes layout and metadata from the records; "
        "drop --order, --network, --station, --location, --channel, --start, "
        "--rate and --per-block");
  }
  // This runs before the input is read. It also covers run 0 under --split, whose name is OUTPUT
  // itself.
  if (IsInput(options.output, *options.fromRecords)) return kXgenExitWriteFailed;
  std::string error;
  std::vector<uint8_t> records;
  if (!XgenReadFile(options.fromRecords->c_str(), &records, &error)) {
    std::fprintf(stderr, "xgen: %s\n", LogEscapedText(error).c_str());
    return kXgenExitBadInput;
  }
  std::vector<XgenRecordRun> runs;
  // The split applies the same per-record checks as XgenInspectRecords, so one bad record fails
  // the whole input before any file is written.
  if (!XgenSplitRecords(records, &runs, &error)) {
    std::fprintf(stderr, "xgen: %s: %s\n", LogEscapedText(*options.fromRecords).c_str(),
                 LogEscapedText(error).c_str());
    return kXgenExitBadInput;
  }
  if (!options.split) {
    if (runs.size() > 1) {
      // runs[1].why names the record where the second run begins and the change, gap or overlap
      // there.
      std::fprintf(stderr,
                   "xgen: %s: %s; the records hold %zu continuous runs, and --split "
                   "writes one X-file for each\n",
                   LogEscapedText(*options.fromRecords).c_str(),
                   LogEscapedText(runs[1].why).c_str(), runs.size());
      return kXgenExitBadInput;
    }
    const char* path = options.output.c_str();
    const XgenRecordInfo& info = runs[0].info;
    const int result = XgenWrapRecordRun(path, records, runs[0], &error);
    if (result != kXgenExitOk) {
      std::fprintf(stderr, "xgen: %s\n", LogEscapedText(error).c_str());
      return result;
    }
    std::printf("xgen: wrote %s: %u samples in %zu XBlocks, byte order %c\n",
                LogEscapedText(path).c_str(), info.sampleCount, info.records,
                info.bigEndian ? 'M' : 'I');
    return kXgenExitOk;
  }
  // Every name is checked before the first file is written.
  for (size_t i = 1; i < runs.size(); ++i) {
    // The loop starts at 1 because run 0's name, OUTPUT, was already checked above.
    if (IsInput(XgenSplitName(options.output, i), *options.fromRecords)) {
      return kXgenExitWriteFailed;
    }
  }
  // Files are written in run order. When one write fails, the files already written stay and its
  // code is returned.
  for (size_t i = 0; i < runs.size(); ++i) {
    const XgenRecordInfo& info = runs[i].info;
    const std::string name = XgenSplitName(options.output, i);
    const int result = XgenWrapRecordRun(name.c_str(), records, runs[i], &error);
    if (result != kXgenExitOk) {
      std::fprintf(stderr, "xgen: %s\n", LogEscapedText(error).c_str());
      return result;
    }
    std::printf("xgen: wrote %s: %s.%s.%s.%s from %s, %u samples in %zu XBlocks, byte order %c\n",
                LogEscapedText(name).c_str(), LogEscapedText(info.station.network).c_str(),
                LogEscapedText(info.station.station).c_str(),
                LogEscapedText(info.station.location).c_str(),
                LogEscapedText(info.station.channel).c_str(),
                XgenFormatTime(info.station.startTimeNs).c_str(), info.sampleCount, info.records,
                info.bigEndian ? 'M' : 'I');
  }
  return kXgenExitOk;
}

// The samples of --signal (the default) or --from-raw into `*samples`.
// Returns kXgenExitOk, or the exit code after the message.
int TakeSamples(const Options& options, std::vector<int32_t>* samples) {
  if (options.fromRaw) {
    // The same-file check comes before reading, so OUTPUT never replaces the raw input.
    if (IsInput(options.output, *options.fromRaw)) return kXgenExitWriteFailed;
    std::string error;
    std::vector<uint8_t> bytes;
    if (!XgenReadFile(options.fromRaw->c_str(), &bytes, &error) ||
        !XgenSamplesFromRaw(bytes, samples, &error)) {
      std::fprintf(stderr, "xgen: %s: %s\n", LogEscapedText(*options.fromRaw).c_str(),
                   LogEscapedText(error).c_str());
      return kXgenExitBadInput;
    }
    return kXgenExitOk;
  }
  // With neither --signal nor --from-raw, noise is the default; Run has already refused more than
  // one input.
  XgenSignal signal = XgenSignal::kNoise;
  if (options.signal && !XgenSignalFromName(*options.signal, &signal)) {
    return Usage("--signal: unknown kind \"" + *options.signal +
                 "\" (noise, events, fullrange, constant, steps)");
  }
  uint64_t count = 10000;
  uint64_t seed = 1;
  // The limit keeps `count` within uint32, so the narrowing when the signal is made loses nothing.
  if (options.samples && !ParseUnsigned(*options.samples, UINT32_MAX, &count)) {
    return Usage("--samples: \"" + *options.samples + "\" is not a whole number up to 4294967295");
  }
  // How the seed is parsed depends on the signal kind, which is why the kind is resolved first.
  if (options.seed && signal == XgenSignal::kConstant) {
    // The constant signal's seed is the sample value itself.
    int32_t value = 0;
    if (!ParseInt32(*options.seed, &value)) {
      return Usage("--seed: \"" + *options.seed +
                   "\" is not a sample value from -2147483648 to 2147483647");
    }
    // The value's bit pattern becomes the seed, and the constant signal uses the seed's low 32
    // bits. So "--seed -1" gives the seed 0xFFFFFFFF and samples of -1.
    seed = static_cast<uint32_t>(value);
  } else if (options.seed && !ParseUnsigned(*options.seed, UINT64_MAX, &seed)) {
    return Usage("--seed: \"" + *options.seed +
                 "\" is not a whole number from 0 to 18446744073709551615");
  }
  *samples = XgenMakeSignal(signal, static_cast<uint32_t>(count), seed);
  return kXgenExitOk;
}

// --signal or --from-raw: encodes the samples with the layout and metadata
// of the options and writes OUTPUT. Returns the exit code.
int EncodeSamples(const Options& options) {
  XgenStation station;
  char order = 'I';
  uint32_t perBlock = 0;
  // The layout is parsed before the samples are taken, so a metadata error is reported before a
  // large raw file is read.
  const std::string layoutError = ParseLayout(options, &station, &order, &perBlock);
  if (!layoutError.empty()) return Usage(layoutError);

  std::vector<int32_t> samples;
  const int taken = TakeSamples(options, &samples);
  if (taken != kXgenExitOk) return taken;

  const char* path = options.output.c_str();
  std::string error;
  std::vector<uint8_t> blocks;
  // ParseLayout lets only 'I' or 'M' through, so anything other than 'I' means big-endian. An
  // encoder failure is reported as bad input (2), a write failure as exit code 3.
  if (!XgenEncodeBlocks(samples, station, order != 'I', &blocks, &error, perBlock)) {
    std::fprintf(stderr, "xgen: %s\n", LogEscapedText(error).c_str());
    return kXgenExitBadInput;
  }
  const YHeaderRecord record = XgenMakeRecord(station, static_cast<uint32_t>(samples.size()));
  if (!XgenWriteXFile(path, record, order, blocks, &error)) {
    std::fprintf(stderr, "xgen: %s\n", LogEscapedText(error).c_str());
    return kXgenExitWriteFailed;
  }
  std::printf("xgen: wrote %s: %zu samples in %zu XBlocks, byte order %c\n",
              LogEscapedText(path).c_str(), samples.size(), XgenBlockTotal(blocks), order);
  return kXgenExitOk;
}

// The whole run after the console is set up; main() turns memory exhaustion
// into a message.
int Run(int argc, char** argv) {
  Options options;
  const std::string parseError = ParseArguments(argc, argv, &options);
  if (options.help) {
    std::fputs(kHelp, stdout);
    return kXgenExitOk;
  }
  if (options.version) {
    std::puts("xgen (quorvale) " QUORVALE_VERSION);
    return kXgenExitOk;
  }
  if (!parseError.empty()) return Usage(parseError);

  // Counting the given input options allows zero, which falls back to the noise signal.
  const int inputs =
      (options.signal ? 1 : 0) + (options.fromRaw ? 1 : 0) + (options.fromRecords ? 1 : 0);
  if (inputs > 1) return Usage("give only one of --signal, --from-raw and --from-records");
  // These are refused rather than silently ignored when the input is not synthetic.
  if ((options.samples || options.seed) && (options.fromRaw || options.fromRecords)) {
    return Usage("--samples and --seed apply to --signal only");
  }
  if (options.split && !options.fromRecords) return Usage("--split applies to --from-records only");
  // Every other option combination has been checked above, so each path gets only options that
  // apply to it.
  return options.fromRecords ? WrapRecords(options) : EncodeSamples(options);
}

}  // namespace

int main(int argc, char** argv) {
  // Prepares the console before anything is printed.
  LibPrepareConsole();
  // A file-size limit fails the write instead of ending the program, so that
  // the temporary file is removed.
  LibIgnoreFileSizeSignal();
  // xgen holds the samples and XBlocks in memory: an input without end
  // (--from-raw /dev/zero) or more samples than memory holds ends with a
  // message instead of an abort. Any temporary file is gone by then.
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  // Flushes stdout so that lines already printed, such as a "wrote" line from an earlier split
  // file, come out before the memory message.
  std::fflush(stdout);
  std::fprintf(stderr,
               "xgen: not enough memory: the samples and XBlocks are held in memory; nothing "
               "written\n");
  return kXgenExitBadInput;
}
