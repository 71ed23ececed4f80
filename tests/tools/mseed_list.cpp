// SPDX-License-Identifier: Apache-2.0
// mseed_list: lists a miniSEED file as libmseed reads it, so that tests can
// compare y2mseed's output with the Y file it came from through a reader
// that shares no code with ours. Links libmseed only.
//
// Usage: mseed_list FILE
// For each record, a line
//   record START_US SAMPLES RATE RECLEN ENCODING BYTEORDER NET.STA.LOC.CHA QUALITY
// (START_US: the record's start in microseconds since 1970 as libmseed
// computes it from the header and blockette 1001; RATE as libmseed gives it,
// shortest text that reads back the same), then its samples, one per line.
// Exit 0 when every record reads through to the end of the file, 2 (with a
// message on standard error) otherwise.
#include <libmseed.h>

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <string>

namespace {

std::string Shortest(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// Prints one unpacked record; false when its samples are not int32 or fewer
// than its header announces.
bool PrintRecord(const MSRecord* msr) {
  if (msr->sampletype != 'i' || msr->numsamples != msr->samplecnt) {
    std::fprintf(stderr,
                 "mseed_list: a record with sample type '%c', %" PRId64 " of %" PRId64
                 " samples decoded\n",
                 msr->sampletype, static_cast<int64_t>(msr->numsamples),
                 static_cast<int64_t>(msr->samplecnt));
    return false;
  }
  std::printf("record %" PRId64 " %" PRId64 " %s %d %d %d %s.%s.%s.%s %c\n",
              static_cast<int64_t>(msr->starttime), static_cast<int64_t>(msr->numsamples),
              Shortest(msr->samprate).c_str(), msr->reclen, msr->encoding, msr->byteorder,
              msr->network, msr->station, msr->location, msr->channel, msr->dataquality);
  // The samples in one write: a printf call per sample costs a thousand
  // times more under Wine.
  const auto* samples = static_cast<const int32_t*>(msr->datasamples);
  std::string text;
  for (int64_t i = 0; i < msr->numsamples; ++i) {
    char number[16];
    text.append(number, std::to_chars(number, number + sizeof number, samples[i]).ptr);
    text += '\n';
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: mseed_list FILE\n");
    return 1;
  }
  MSFileParam* file = nullptr;
  MSRecord* msr = nullptr;
  int code = MS_NOERROR;
  bool good = true;
  // Record length detected per record; anything but a data record is an
  // error; samples unpacked.
  while (good &&
         (code = ms_readmsr_r(&file, &msr, argv[1], 0, nullptr, nullptr, 0, 1, 0)) == MS_NOERROR) {
    good = PrintRecord(msr);
  }
  if (good && code != MS_ENDOFFILE) {
    std::fprintf(stderr, "mseed_list: %s: %s\n", argv[1], ms_errorstr(code));
    good = false;
  }
  ms_readmsr_r(&file, &msr, nullptr, 0, nullptr, nullptr, 0, 0, 0);
  return good && std::fflush(stdout) == 0 ? 0 : 2;
}
