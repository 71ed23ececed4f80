// SPDX-License-Identifier: Apache-2.0
// y2mseed's conversion (Y2mseedConvert) on arbitrary Y files. The first
// input byte chooses the settings: bits 0-1 the encoding (Steim-2, Steim-1,
// int32 asked for; or none: Steim-2, Steim-1 where Steim-2 cannot hold the
// samples), bits 2-4 the record length (512 << n, at most 8192), bit 5
// --force; the rest is the Y file.
//
// No crash and no hang. A conversion that succeeds wrote whole records that
// libmseed reads back as the Y file's samples, each record starting at its
// first sample's time (Y2mseedSampleMicroseconds).
#include <libmseed.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input_file.h"
#include "y2mseed.h"
#include "ydump_file.h"

namespace {

using fuzz::Require;

void Quiet(char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const int kEncodings[] = {kY2mseedSteim2, kY2mseedSteim1, kY2mseedInt32, kY2mseedSteim2};
  Y2mseedSettings settings;
  settings.encoding = kEncodings[data[0] & 3];
  settings.encodingAsked = (data[0] & 3) != 3;
  const int shift = (data[0] >> 2) & 7;
  settings.recordLength = 512 << (shift > 4 ? 4 : shift);
  settings.force = (data[0] & 0x20) != 0;

  const char* path = fuzz::WriteInputFile("fuzz_y2mseed", data + 1, size - 1);

  FILE* out = std::tmpfile();
  Require(out != nullptr);
  Y2mseedResult result;
  std::string error;
  const int code = Y2mseedConvert(path, out, settings, &result, &error);
  if (code == kY2mseedExitOk) {
    // What the Y file holds, read the way ydump reads it.
    YdumpFile file;
    Require(YdumpInspect(path, &file, &error));
    std::vector<int32_t> expected;
    Require(YdumpForEachSamples(
        file, [&](const int32_t* s, size_t n) { expected.insert(expected.end(), s, s + n); },
        &error));
    Require(result.samples == expected.size());

    // The records, read back.
    const long length = std::ftell(out);
    Require(length >= 0 && length % settings.recordLength == 0);
    std::vector<char> bytes(static_cast<size_t>(length));
    std::rewind(out);
    Require(length == 0 || std::fread(bytes.data(), 1, bytes.size(), out) == bytes.size());
    ms_loginit(Quiet, nullptr, Quiet, nullptr);
    uint64_t index = 0;
    for (size_t at = 0; at < bytes.size(); at += static_cast<size_t>(settings.recordLength)) {
      MSRecord* msr = nullptr;
      Require(msr_parse(bytes.data() + at, settings.recordLength, &msr, settings.recordLength, 1,
                        0) == MS_NOERROR);
      Require(msr->encoding == result.encoding &&
              (settings.encodingAsked
                   ? result.encoding == settings.encoding
                   : result.encoding == kY2mseedSteim2 || result.encoding == kY2mseedSteim1));
      Require(msr->sampletype == 'i' && msr->numsamples > 0 &&
              index + static_cast<uint64_t>(msr->numsamples) <= expected.size());
      Require(std::memcmp(msr->datasamples, expected.data() + index,
                          static_cast<size_t>(msr->numsamples) * sizeof(int32_t)) == 0);
      Require(msr_starttime(msr) ==
              Y2mseedSampleMicroseconds(file.record.startTimeNs, file.record.sampleRate, index));
      index += static_cast<uint64_t>(msr->numsamples);
      msr_free(&msr);
    }
    Require(index == expected.size());
    Require(result.records * static_cast<uint64_t>(settings.recordLength) ==
            static_cast<uint64_t>(length));
  }
  std::fclose(out);
  return 0;
}
