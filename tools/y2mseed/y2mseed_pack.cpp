// SPDX-License-Identifier: Apache-2.0
#include <libmseed.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kelvast_bytes.h"
#include "y2mseed.h"
#include "ydump_file.h"
#include "ydump_time.h"

namespace {

// Samples handed to libmseed at a time: enough for many records per call,
// little enough that a Y file of any length is packed in bounded memory.
constexpr size_t kChunkSamples = size_t{1} << 20;

// The first thing libmseed said about an error during one msr_pack call (it
// reports through its log hooks; later lines only repeat the context).
std::string g_libmseedMessage;

void CaptureLibmseedMessage(char* message) {
  if (!g_libmseedMessage.empty()) return;
  std::string text = message;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  g_libmseedMessage = text;
}

std::string Join(const std::vector<std::string>& texts) {
  std::string text;
  for (const std::string& part : texts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

std::string Code(const char* field, size_t width) {
  return std::string(field, strnlen(field, width));
}

// One msr_pack call's view of the samples and where the records go.
struct PackState {
  std::FILE* out = nullptr;
  int64_t startNs = 0;               // the Y file's start time
  double rate = 0.0;                 // and rate
  uint64_t first = 0;                // the index in the file of this call's first sample
  const int32_t* samples = nullptr;  // the samples of this call
  int64_t available = 0;             // how many
  int64_t done = 0;                  // how many the records so far gave back
  uint64_t records = 0;
  double storedRate = 0.0;  // as the first record gives it back
  int failure = kY2mseedExitOk;
  std::string error;
};

// Sets the start time of a packed big-endian record to `us` microseconds
// since 1970: the fixed header's time (to 100 us) and blockette 1001's
// microseconds beyond it, 0 to 99. False when the record lacks a blockette
// 1001 or its time cannot be expressed.
bool SetRecordStart(char* record, int length, int64_t us) {
  auto* bytes = reinterpret_cast<uint8_t*>(record);
  const int64_t below = ((us % 100) + 100) % 100;
  BTime time{};
  if (ms_hptime2btime(us - below, &time) != 0) return false;
  StoreBE16(bytes + 20, time.year);
  StoreBE16(bytes + 22, time.day);
  bytes[24] = time.hour;
  bytes[25] = time.min;
  bytes[26] = time.sec;
  bytes[27] = 0;
  StoreBE16(bytes + 28, time.fract);
  // The blockette chain from offset 46; each says where the next begins.
  uint32_t offset = LoadBE16(bytes + 46);
  for (int hops = 0; offset != 0 && offset + 8 <= static_cast<uint32_t>(length) && hops < 16;
       ++hops) {
    if (LoadBE16(bytes + offset) == 1001) {
      bytes[offset + 5] = static_cast<uint8_t>(below);
      return true;
    }
    const uint32_t next = LoadBE16(bytes + offset + 2);
    if (next <= offset) break;
    offset = next;
  }
  return false;
}

// Receives each packed record: gives it the start time of its first sample,
// computed from the Y file's start time (libmseed would add each record's
// duration to a start already rounded to the microsecond), unpacks it,
// checks that it gives back exactly the samples it was packed from and that
// time, and writes it.
void HandleRecord(char* record, int length, void* data) {
  auto* state = static_cast<PackState*>(data);
  if (state->failure != kY2mseedExitOk) return;
  const uint64_t index = state->first + static_cast<uint64_t>(state->done);
  const int64_t startUs = Y2mseedSampleMicroseconds(state->startNs, state->rate, index);
  MSRecord* check = nullptr;
  bool same = SetRecordStart(record, length, startUs) &&
              msr_unpack(record, length, &check, 1, 0) == MS_NOERROR && check != nullptr &&
              check->sampletype == 'i' && check->numsamples == check->samplecnt &&
              check->numsamples <= state->available - state->done &&
              msr_starttime(check) == startUs;
  if (same && check->numsamples > 0) {
    same = std::memcmp(check->datasamples, state->samples + state->done,
                       static_cast<size_t>(check->numsamples) * sizeof(int32_t)) == 0;
  }
  if (same) {
    state->done += check->numsamples;
    if (state->records == 0) state->storedRate = msr_samprate(check);
  }
  msr_free(&check);
  if (!same) {
    state->failure = kY2mseedExitBadInput;
    state->error =
        "a packed record does not give back its samples and start time exactly "
        "(record " +
        std::to_string(state->records + 1) + ")";
    return;
  }
  if (std::fwrite(record, static_cast<size_t>(length), 1, state->out) != 1) {
    state->failure = kY2mseedExitWriteFailed;
    state->error = std::string("writing a record failed: ") + std::strerror(errno);
    return;
  }
  ++state->records;
}

// Owns the record template; the samples stay the caller's.
struct RecordTemplate {
  MSRecord* msr = msr_init(nullptr);
  ~RecordTemplate() {
    if (msr != nullptr) msr->datasamples = nullptr;
    msr_free(&msr);
  }
  RecordTemplate() = default;
  RecordTemplate(const RecordTemplate&) = delete;
  RecordTemplate& operator=(const RecordTemplate&) = delete;
};

// Whether Steim-2 holds the difference from sample `from` to the next,
// `to`: 30 bits at most. Steim encoders and decoders take differences with
// 32-bit wrapping, as the samples wrap; Steim-1, with 32 bits, holds every
// difference so taken.
bool Steim2Holds(int32_t from, int32_t to) {
  const auto difference =
      static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
  return difference >= -(int32_t{1} << 29) && difference < (int32_t{1} << 29);
}

// The first two neighbours whose difference Steim-2 cannot hold.
struct Steim2Misfit {
  bool found = false;
  uint64_t index = 0;  // of the first of the two in the file, from 0
  int32_t from = 0;
  int32_t to = 0;
};

// Looks for a Steim2Misfit among the samples `range` of `file`; false with
// `*error` set when they cannot be read.
bool FindSteim2Misfit(const YdumpFile& file, YdumpSampleRange range, Steim2Misfit* misfit,
                      std::string* error) {
  *misfit = Steim2Misfit{};
  uint64_t index = range.first;  // of the next sample
  int32_t previous = 0;
  return YdumpForEachSamples(
      file,
      [&](const int32_t* samples, size_t count) {
        for (size_t i = 0; i < count && !misfit->found; ++i, ++index) {
          if (index != range.first && !Steim2Holds(previous, samples[i])) {
            *misfit = Steim2Misfit{true, index - 1, previous, samples[i]};
          }
          previous = samples[i];
        }
      },
      error, range.first, range.stop);
}

// Where a Steim2Misfit lies, for messages: samples counted from 1.
std::string MisfitText(const Steim2Misfit& misfit) {
  return "the first between samples " + std::to_string(misfit.index + 1) + " and " +
         std::to_string(misfit.index + 2) + ", from " + std::to_string(misfit.from) + " to " +
         std::to_string(misfit.to);
}

}  // namespace

bool Y2mseedEncodingValid(int encoding) {
  return encoding == kY2mseedSteim1 || encoding == kY2mseedSteim2 || encoding == kY2mseedInt32;
}

const char* Y2mseedEncodingName(int encoding) {
  switch (encoding) {
    case kY2mseedSteim1:
      return "Steim-1";
    case kY2mseedSteim2:
      return "Steim-2";
    default:
      return "int32";
  }
}

bool Y2mseedRecordLengthValid(int length) {
  return length >= 512 && length <= 8192 && (length & (length - 1)) == 0;
}

int64_t Y2mseedMicroseconds(int64_t ns) {
  const int64_t whole = ns / 1000;
  const int64_t rest = ns % 1000;  // same sign as ns
  if (rest >= 500) return whole + 1;
  if (rest <= -500) return whole - 1;
  return whole;
}

int64_t Y2mseedSampleMicroseconds(int64_t startNs, double rate, uint64_t index) {
  if (!(rate > 0.0) || !std::isfinite(rate)) return Y2mseedMicroseconds(startNs);
  // The start's part below the microsecond joins the offset, and the sum is
  // rounded once. In long double: index times 1e9 is exact there, and the
  // quotient keeps fractions of a nanosecond over offsets of many years.
  const long double offsetNs =
      static_cast<long double>(startNs % 1000) + static_cast<long double>(index) * 1e9L / rate;
  const long double offsetUs = std::round(offsetNs / 1000.0L);
  // An offset beyond any time int64 microseconds hold: a nonsense rate.
  if (!(offsetUs < 9.2e15L)) return Y2mseedMicroseconds(startNs);
  // Wrapping addition: a time past the int64 range is a nonsense header, not
  // a reason for undefined behaviour.
  return static_cast<int64_t>(static_cast<uint64_t>(startNs / 1000) +
                              static_cast<uint64_t>(static_cast<int64_t>(offsetUs)));
}

double Y2mseedStorableRate(double rate) {
  int16_t factor = 0;
  int16_t multiplier = 0;
  if (ms_genfactmult(rate, &factor, &multiplier) != 0) return 0.0;
  return ms_nomsamprate(factor, multiplier);
}

int Y2mseedConvert(const std::string& yPath, std::FILE* out, const Y2mseedSettings& settings,
                   Y2mseedResult* result, std::string* error) {
  *result = Y2mseedResult{};
  if (!Y2mseedEncodingValid(settings.encoding) ||
      !Y2mseedRecordLengthValid(settings.recordLength)) {
    *error = "encoding or record length not supported";
    return kY2mseedExitUsage;
  }
  YdumpFile file;
  if (!YdumpInspect(yPath, &file, error)) return kY2mseedExitBadInput;
  if (file.kind == YdumpKind::kXFile) {
    *error = "an X-file, not a Y file: convert it with quorvale first";
    return kY2mseedExitBadInput;
  }
  const bool finished = YdumpIsFinished(file);
  if (file.problems.empty() && file.kind == YdumpKind::kYFile && !finished && !settings.force) {
    *error =
        "unfinished Y file (its conversion did not complete); --force converts the "
        "samples it holds";
    return kY2mseedExitBadInput;
  }
  // The checks ydump --verify makes of the tags and records; those of the
  // statistics follow once the samples have been read.
  std::vector<std::string> failures;
  if (!YdumpCheckLayout(file, settings.force, &failures)) {
    *error = "not a readable Y file: " + Join(failures);
    return kY2mseedExitBadInput;
  }
  const YHeaderRecord& record = file.record;
  if (file.dataBytes / 4 == 0) {
    *error = "the Y file holds no samples: nothing to write";
    return kY2mseedExitBadInput;
  }
  const double rate = record.sampleRate;
  if (!std::isfinite(rate) || !(rate > 0.0)) {
    *error = "the sample rate " + std::to_string(rate) +
             " is not a positive finite number: miniSEED records need one";
    return kY2mseedExitBadInput;
  }
  const double storable = Y2mseedStorableRate(rate);
  if (!settings.force && !(storable > 0.0 && MS_ISRATETOLERABLE(storable, rate))) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "the sample rate %.17g cannot be stored in miniSEED: the nearest rate its "
                  "factor and multiplier hold is %.17g, and readers would misplace the "
                  "records in time; --force writes it anyway",
                  rate, storable);
    *error = text;
    return kY2mseedExitBadInput;
  }

  ms_loginit(CaptureLibmseedMessage, nullptr, CaptureLibmseedMessage, nullptr);
  RecordTemplate tmpl;
  MSRecord* msr = tmpl.msr;
  if (msr == nullptr) {
    *error = "out of memory";
    return kY2mseedExitBadInput;
  }
  std::snprintf(msr->network, sizeof msr->network, "%s",
                Code(record.network, sizeof record.network).c_str());
  std::snprintf(msr->station, sizeof msr->station, "%s",
                Code(record.station, sizeof record.station).c_str());
  std::snprintf(msr->location, sizeof msr->location, "%s",
                Code(record.location, sizeof record.location).c_str());
  std::snprintf(msr->channel, sizeof msr->channel, "%s",
                Code(record.channel, sizeof record.channel).c_str());
  msr->dataquality = 'D';
  msr->samprate = rate;
  msr->reclen = settings.recordLength;
  msr->byteorder = 1;  // big-endian, as SEED readers expect by default
  msr->sampletype = 'i';
  msr->sequence_number = 1;
  // Blockette 1001 carries the microseconds below the fixed header's 100 us
  // resolution; without it libmseed rounds every record's start time.
  char microseconds[sizeof(blkt_1001_s)] = {};
  if (msr_addblockette(msr, microseconds, sizeof microseconds, 1001, 0) == nullptr) {
    *error = "out of memory";
    return kY2mseedExitBadInput;
  }
  result->startRounded = record.startTimeNs % 1000 != 0;
  // The samples to write: all of them, or those in the window.
  const uint64_t total = file.dataBytes / 4;
  YdumpSampleRange range{0, total};
  if (settings.fromNs != INT64_MIN || settings.toNs != INT64_MAX) {
    range = YdumpSamplesBetween(record.startTimeNs, rate, total, settings.fromNs, settings.toNs);
  }

  // Unless an encoding was asked for, a Y file with differences beyond
  // Steim-2's reach is written in Steim-1, found out before anything is
  // written. (int32 is never needed: Steim-1 holds every difference, and
  // HandleRecord checks every record anyway.)
  int encoding = settings.encoding;
  if (encoding == kY2mseedSteim2 && !settings.encodingAsked) {
    Steim2Misfit misfit;
    if (!FindSteim2Misfit(file, range, &misfit, error)) return kY2mseedExitBadInput;
    if (misfit.found) {
      encoding = kY2mseedSteim1;
      result->encodingNote = "differences between neighbouring samples beyond Steim-2's 30 bits (" +
                             MisfitText(misfit) + "): written in Steim-1";
    }
  }
  msr->encoding = static_cast<int8_t>(encoding);
  result->encoding = encoding;
  bool encodingRefused = false;  // libmseed could not pack the samples

  PackState state;
  state.out = out;
  state.startNs = record.startTimeNs;
  state.rate = rate;
  std::vector<int32_t> pending;
  pending.reserve(kChunkSamples * 2);
  uint64_t packedTotal = 0;
  int failure = kY2mseedExitOk;

  // Packs the pending samples: whole records only, or everything at the end.
  const auto pack = [&](bool flush) {
    if (failure != kY2mseedExitOk || pending.empty()) return;
    msr->datasamples = pending.data();
    msr->numsamples = static_cast<int64_t>(pending.size());
    // Each call starts at its first sample's time; HandleRecord sets every
    // record's time the same way.
    state.first = range.first + packedTotal;
    msr->starttime = Y2mseedSampleMicroseconds(record.startTimeNs, rate, state.first);
    state.samples = pending.data();
    state.available = static_cast<int64_t>(pending.size());
    state.done = 0;
    g_libmseedMessage.clear();
    int64_t packed = 0;
    const int records = msr_pack(msr, HandleRecord, &state, &packed, flush ? 1 : 0, 0);
    msr->datasamples = nullptr;
    msr->numsamples = 0;
    if (state.failure != kY2mseedExitOk) {
      failure = state.failure;
      *error = state.error;
    } else if (records < 0) {
      failure = kY2mseedExitBadInput;
      encodingRefused = true;
      *error =
          std::string("libmseed cannot pack these samples as ") + Y2mseedEncodingName(encoding);
      if (!g_libmseedMessage.empty()) *error += " (" + g_libmseedMessage + ")";
    } else if (packed != state.done || (flush && packed != static_cast<int64_t>(pending.size()))) {
      failure = kY2mseedExitBadInput;
      *error = "libmseed packed fewer samples than it was given";
    } else {
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(packed));
      packedTotal += static_cast<uint64_t>(packed);
    }
  };

  std::string readError;
  YdumpStatsSum sum;
  uint64_t index = 0;  // of the chunk's first sample
  // Every sample is read, also around a window: the statistics are checked
  // over all of them.
  const bool read = YdumpForEachSamples(
      file,
      [&](const int32_t* samples, size_t count) {
        if (failure != kY2mseedExitOk) return;
        sum.Add(samples, count);
        const uint64_t from = std::max(index, range.first);
        const uint64_t to = std::min(index + count, range.stop);
        index += count;
        if (from >= to) return;
        pending.insert(pending.end(), samples + (from - (index - count)),
                       samples + (to - (index - count)));
        if (pending.size() >= kChunkSamples) pack(false);
      },
      &readError);
  if (!read && failure == kY2mseedExitOk) {
    *error = readError;
    return kY2mseedExitBadInput;
  }
  pack(true);
  if (encodingRefused) {
    // Name the encoding that holds the samples: Steim-1 where Steim-2's
    // 30 bits are too few, else int32, which holds any sample.
    Steim2Misfit misfit;
    std::string scanError;
    if (encoding == kY2mseedSteim2 && FindSteim2Misfit(file, range, &misfit, &scanError) &&
        misfit.found) {
      *error += ": a difference between neighbouring samples exceeds its 30 bits (" +
                MisfitText(misfit) + "); -e 10 (Steim-1) holds them, as does leaving -e out";
    } else if (encoding != kY2mseedInt32) {
      *error += "; -e 3 (int32) holds any sample";
    }
  }
  if (failure != kY2mseedExitOk) return failure;
  if (finished && !YdumpCheckStats(file, sum.Result(file), &failures)) {
    *error = "not a consistent Y file: " + Join(failures);
    return kY2mseedExitBadInput;
  }
  result->samples = packedTotal;
  result->records = state.records;
  result->rate = rate;
  result->storedRate = state.records != 0 ? state.storedRate : rate;
  return kY2mseedExitOk;
}
