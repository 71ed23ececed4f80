// SPDX-License-Identifier: Apache-2.0
#include <libmseed.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "y2mseed.h"
#include "ydump_file.h"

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

std::string Code(const char* field, size_t width) {
  return std::string(field, strnlen(field, width));
}

// One msr_pack call's view of the samples and where the records go.
struct PackState {
  std::FILE* out = nullptr;
  const int32_t* samples = nullptr;  // the samples of this call
  int64_t available = 0;             // how many
  int64_t done = 0;                  // how many the records so far gave back
  uint64_t records = 0;
  double storedRate = 0.0;  // as the first record gives it back
  int failure = kY2mseedExitOk;
  std::string error;
};

// Receives each packed record: unpacks it, checks that it gives back exactly
// the samples it was packed from, and writes it.
void HandleRecord(char* record, int length, void* data) {
  auto* state = static_cast<PackState*>(data);
  if (state->failure != kY2mseedExitOk) return;
  MSRecord* check = nullptr;
  const int unpacked = msr_unpack(record, length, &check, 1, 0);
  bool same = unpacked == MS_NOERROR && check != nullptr && check->sampletype == 'i' &&
              check->numsamples == check->samplecnt &&
              check->numsamples <= state->available - state->done;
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
    state->error = "a packed record does not give back its samples exactly (record " +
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
  if (!file.problems.empty()) {
    *error = "not a readable Y file: " + file.problems.front();
    return kY2mseedExitBadInput;
  }
  if (file.kind != YdumpKind::kYFile || !file.hasRecord) {
    *error = "not a Y file: no header record or no data tag";
    return kY2mseedExitBadInput;
  }
  const YHeaderRecord& record = file.record;
  const bool finished = YdumpIsFinished(file);
  if (!finished && !settings.force) {
    *error =
        "unfinished Y file (its conversion did not complete); --force converts the "
        "samples it holds";
    return kY2mseedExitBadInput;
  }
  if (finished && (file.dataBytes % 4 != 0 || file.dataBytes / 4 != record.sampleCount)) {
    *error = "the data part does not hold the " + std::to_string(record.sampleCount) +
             " samples the header record names (ydump --verify tells more)";
    return kY2mseedExitBadInput;
  }
  const double rate = record.sampleRate;
  if (!std::isfinite(rate) || !(rate > 0.0)) {
    *error = "the sample rate " + std::to_string(rate) +
             " is not a positive finite number: miniSEED records need one";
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
  msr->encoding = static_cast<int8_t>(settings.encoding);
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
  const int64_t startUs = Y2mseedMicroseconds(record.startTimeNs);
  result->startRounded = record.startTimeNs % 1000 != 0;

  PackState state;
  state.out = out;
  std::vector<int32_t> pending;
  pending.reserve(kChunkSamples * 2);
  uint64_t packedTotal = 0;
  int failure = kY2mseedExitOk;

  // Packs the pending samples: whole records only, or everything at the end.
  const auto pack = [&](bool flush) {
    if (failure != kY2mseedExitOk || pending.empty()) return;
    msr->datasamples = pending.data();
    msr->numsamples = static_cast<int64_t>(pending.size());
    // Each call starts at its first sample's time, counted from the file's
    // start so that rounding does not add up over a long file.
    msr->starttime = startUs + std::llround(static_cast<double>(packedTotal) * 1e6 / rate);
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
      *error = std::string("libmseed cannot pack these samples as ") +
               Y2mseedEncodingName(settings.encoding);
      if (!g_libmseedMessage.empty()) *error += " (" + g_libmseedMessage + ")";
      if (settings.encoding != kY2mseedInt32) {
        *error +=
            "; differences between neighbouring samples may be too large for it: "
            "-e 3 writes int32 records";
      }
    } else if (packed != state.done || (flush && packed != static_cast<int64_t>(pending.size()))) {
      failure = kY2mseedExitBadInput;
      *error = "libmseed packed fewer samples than it was given";
    } else {
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(packed));
      packedTotal += static_cast<uint64_t>(packed);
    }
  };

  std::string readError;
  const bool read = YdumpForEachSamples(
      file,
      [&](const int32_t* samples, size_t count) {
        if (failure != kY2mseedExitOk) return;
        pending.insert(pending.end(), samples, samples + count);
        if (pending.size() >= kChunkSamples) pack(false);
      },
      &readError);
  if (!read && failure == kY2mseedExitOk) {
    *error = readError;
    return kY2mseedExitBadInput;
  }
  pack(true);
  if (failure != kY2mseedExitOk) return failure;
  result->samples = packedTotal;
  result->records = state.records;
  result->rate = rate;
  result->storedRate = state.records != 0 ? state.storedRate : rate;
  return kY2mseedExitOk;
}
