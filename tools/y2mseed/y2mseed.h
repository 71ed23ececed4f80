// SPDX-License-Identifier: Apache-2.0
// y2mseed: quorvale's Y files as miniSEED 2 records, packed by libmseed.
//
// The library behind the y2mseed tool, for its tests. The Y file is read with
// ydump's reading code; network, station, location, channel, start time and
// sample rate come from its header record. Every record libmseed packs is
// unpacked again and compared with the samples it was made from before it is
// handed on, so a record that does not give back its samples exactly is never
// written.
#ifndef Y2MSEED_H
#define Y2MSEED_H

#include <cstdint>
#include <cstdio>
#include <string>

// Exit codes of the tool, as xgen's; also the results of Y2mseedConvert.
inline constexpr int kY2mseedExitOk = 0;
inline constexpr int kY2mseedExitUsage = 1;        // bad command line
inline constexpr int kY2mseedExitBadInput = 2;     // a Y file it cannot use
inline constexpr int kY2mseedExitWriteFailed = 3;  // an output cannot be written

// libmseed's encoding numbers, as the -e option takes them.
inline constexpr int kY2mseedSteim1 = 10;
inline constexpr int kY2mseedSteim2 = 11;
inline constexpr int kY2mseedInt32 = 3;

struct Y2mseedSettings {
  int encoding = kY2mseedSteim2;  // kY2mseedSteim1, kY2mseedSteim2 or kY2mseedInt32
  // The encoding was asked for (-e) and is kept: a Y file it cannot hold is
  // refused. Otherwise a Y file whose differences Steim-2 cannot hold is
  // written in Steim-1, which holds every 32-bit difference.
  bool encodingAsked = false;
  int recordLength = 4096;  // a power of two from 512 to 8192
  // Also convert an unfinished Y file, and a rate SEED cannot hold.
  bool force = false;
  // Only the samples whose times (as ydump gives them) lie from `fromNs` to
  // `toNs`, both included; the extremes of int64 leave that side open.
  int64_t fromNs = INT64_MIN;
  int64_t toNs = INT64_MAX;
};

struct Y2mseedResult {
  uint64_t samples = 0;  // written; 0 when a window holds none (nothing written)
  uint64_t records = 0;
  bool startRounded = false;  // the start time had a part below the microsecond
  double rate = 0.0;          // the Y file's sample rate
  // The rate the records carry: SEED stores it as a factor and multiplier,
  // so a rate they cannot hold exactly is stored as libmseed's nearest one.
  double storedRate = 0.0;
  int encoding = 0;  // the records'
  // Why the records carry another encoding than the settings': empty when
  // they carry that one.
  std::string encodingNote;
};

// True for the encodings and record lengths the tool accepts.
bool Y2mseedEncodingValid(int encoding);
bool Y2mseedRecordLengthValid(int length);
// The name of an encoding the tool writes, as its messages give it.
const char* Y2mseedEncodingName(int encoding);

// `ns` nanoseconds since 1970 as libmseed 2's time (microseconds since
// 1970), rounded to the nearest microsecond, halves away from zero.
int64_t Y2mseedMicroseconds(int64_t ns);

// The time of sample `index` of a Y file that starts at `startNs` with
// `rate` samples per second, in microseconds since 1970: start plus
// index / rate seconds, computed from the start for every index and rounded
// once to the nearest microsecond, halves away from zero. The start's
// microsecond when the rate is not a positive finite number or the time lies
// beyond what int64 microseconds hold.
int64_t Y2mseedSampleMicroseconds(int64_t startNs, double rate, uint64_t index);

// The rate that SEED's rate factor and multiplier give nearest to `rate`
// (as libmseed chooses them), 0 when they give none.
double Y2mseedStorableRate(double rate);

// Packs the samples of the Y file at `yPath` into miniSEED records and
// writes them to `out`, each record with the time of its first sample
// computed from the Y file's start time (to the nearest microsecond).
// Returns kY2mseedExitOk, kY2mseedExitBadInput or kY2mseedExitWriteFailed
// (a write to `out` failed). A Y file is refused (kY2mseedExitBadInput)
// that cannot be read, fails the checks of ydump --verify (an unfinished
// one passes with `force`: its whole samples up to the end of the file),
// holds no sample, has a rate that is not a positive finite number or, unless
// `force`, one that SEED's factor and multiplier cannot hold within
// libmseed's rate tolerance (1e-4 relative), or holds differences the
// encoding asked for cannot represent (`*error` then names the encoding that
// holds them). On failure `*error` says why and what `out` received is
// unusable.
int Y2mseedConvert(const std::string& yPath, std::FILE* out, const Y2mseedSettings& settings,
                   Y2mseedResult* result, std::string* error);

#endif  // Y2MSEED_H
