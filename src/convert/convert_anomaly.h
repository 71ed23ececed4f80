// SPDX-License-Identifier: Apache-2.0
// What an X-file's XBlocks say about their source and rate, block by block,
// against each other and against the header record: changes of sample rate
// or of network, station, location or channel between XBlocks, a header
// record that disagrees with XBlock 1, and sample times that pass the end of
// the 64-bit nanosecond range. None of them changes the Y file; they are
// reported and listed.
#ifndef CONVERT_ANOMALY_H
#define CONVERT_ANOMALY_H

#include <cstdint>
#include <cstring>
#include <string>

#include "convert_timing.h"
#include "dorvine.h"

// The source codes of a SEED fixed header as they lie at offsets 8-19
// (station 5, location 2, channel 3, network 2), space-padded.
inline constexpr uint32_t kConvertCodesOffset = 8;
inline constexpr uint32_t kConvertCodesBytes = 12;

// The source and rate of the XBlocks of one X-file so far.
struct ConvertSourceTrack {
  bool seen;                          // an XBlock with a SEED header was taken
  uint8_t codes[kConvertCodesBytes];  // of the last such XBlock
  uint8_t rateBytes[4];               // its rate factor and multiplier, as stored
  double rate;                        // the last rate defined (0 while none)
  uint32_t rateChanges;
  uint32_t sourceChanges;
};
inline constexpr ConvertSourceTrack kConvertSourceTrackStart = {false, {}, {}, 0.0, 0, 0};

// What an XBlock changed against the XBlock before it (the last one with a
// SEED header): each a text for the warning, empty when nothing changed.
struct ConvertSourceStep {
  std::string rate;    // "sample rate changes from 100 to 50 samples per second"
  std::string source;  // "source changes from XX.STA.00.HHZ to XX.STA.00.HHN"
};

// Takes the next XBlock of the file (its 16-bit fields big-endian when
// `bigEndian`). XBlocks that are no SEED data record (quality indicator D,
// R, Q or M) are passed over; a rate is compared only where both XBlocks
// define one. Cheap when nothing changed: a comparison of 16 bytes.
inline bool ConvertSourceUnchanged(const ConvertSourceTrack& track, const uint8_t* xblock);
ConvertSourceStep ConvertTrackSource(ConvertSourceTrack* track, const uint8_t* xblock,
                                     bool bigEndian);

// The fields in which a header record disagrees with XBlock 1.
enum : uint32_t {
  kConvertHeaderStart = 1,  // start time, by more than half a sample period and 1/10000 s
  kConvertHeaderRate = 2,   // rate, by more than half a sample period over the file
  kConvertHeaderSource = 4  // network, station, location or channel
};
struct ConvertHeaderCheck {
  uint32_t fields;                  // kConvertHeader... bits
  std::string start, rate, source;  // the warnings' texts, for the fields set
};

// Compares `record` with `xblock`, XBlock 1 of its file, in what XBlock 1's
// SEED header carries: the start time where it is usable, the rate where it
// is defined, the codes where it is a SEED data record.
ConvertHeaderCheck ConvertCheckHeader(const YHeaderRecord& record, const uint8_t* xblock,
                                      bool bigEndian);

// Whether the last of `record`'s samples, at its start time plus (count - 1)
// periods of its rate, lies past the end of the 64-bit nanosecond range
// (2262-04-11T23:47:16.854775807Z). Then `*text` is the warning.
bool ConvertTimePassesRange(const YHeaderRecord& record, std::string* text);

// `ns` since the epoch as UTC text, with up to nine decimals (trailing
// zeros dropped): "2024-03-15T06:30:00.25Z". Any int64 value.
std::string ConvertUtcText(int64_t ns);

inline bool ConvertSourceUnchanged(const ConvertSourceTrack& track, const uint8_t* xblock) {
  // memcmp of fixed sizes compiles to a few loads and compares.
  return track.seen &&
         std::memcmp(xblock + kConvertCodesOffset, track.codes, kConvertCodesBytes) == 0 &&
         std::memcmp(xblock + 32, track.rateBytes, sizeof track.rateBytes) == 0;
}

#endif  // CONVERT_ANOMALY_H
