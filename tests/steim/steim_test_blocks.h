// SPDX-License-Identifier: Apache-2.0
// Builds XBlocks word by word, in either byte order, for the codec tests,
// and captures the decoder's messages.
#ifndef STEIM_TEST_BLOCKS_H
#define STEIM_TEST_BLOCKS_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kelvast.h"
#include "steim.h"

using XBlockBytes = std::array<uint8_t, kXBlockSize>;

// Chains setters that build one XBlock image: header fields and data words go straight into bytes_
// in the chosen byte order, while data-word codes collect in control_ and are only stored when
// Build runs. A Code call made after the Word call it belongs to therefore still takes effect.
class BlockBuilder {
 public:
  explicit BlockBuilder(bool bigEndian) : bigEndian_(bigEndian) {}

  BlockBuilder& Count(uint16_t count) {
    Put(kSteimCountOffset, count, 2);
    return *this;
  }
  BlockBuilder& X0(int32_t x0) {
    Put(kSteimX0Offset, static_cast<uint32_t>(x0), 4);
    return *this;
  }
  BlockBuilder& Xn(int32_t xn) {
    Put(kSteimXnOffset, static_cast<uint32_t>(xn), 4);
    return *this;
  }
  // Sets the code of data word `word` (1..15) of frame `frame` (1..63).
  BlockBuilder& Code(int frame, int word, uint32_t code) {
    // Word 1's code lands in bits 29-28 (shift 28) and word 15's in bits 1-0 (shift 0). The old
    // two bits are cleared first, so a later call for the same word replaces an earlier code
    // instead of OR-ing into it.
    const int shift = 30 - 2 * word;
    uint32_t& control = control_[static_cast<size_t>(frame)];
    control = (control & ~(3u << shift)) | (code << shift);
    return *this;
  }
  // Bits 31-30 of a control word, which name no data word.
  BlockBuilder& TopBits(int frame, uint32_t bits) {
    uint32_t& control = control_[static_cast<size_t>(frame)];
    // Keeps the 30 bits that hold the fifteen word codes and replaces only the top two.
    control = (control & 0x3FFFFFFFu) | (bits << 30);
    return *this;
  }
  BlockBuilder& Word8(int frame, int word, int8_t a, int8_t b, int8_t c, int8_t d) {
    // A data word sits at 64 * frame + 4 * word, because word 0 of each frame is its control word.
    // The four single-byte differences are copied as they are, since bytes need no byte-order
    // handling.
    uint8_t* p = bytes_.data() + 64 * frame + 4 * word;
    p[0] = static_cast<uint8_t>(a);
    p[1] = static_cast<uint8_t>(b);
    p[2] = static_cast<uint8_t>(c);
    p[3] = static_cast<uint8_t>(d);
    return Code(frame, word, 1);
  }
  BlockBuilder& Word16(int frame, int word, int16_t a, int16_t b) {
    Put(static_cast<size_t>(64 * frame + 4 * word), static_cast<uint16_t>(a), 2);
    Put(static_cast<size_t>(64 * frame + 4 * word + 2), static_cast<uint16_t>(b), 2);
    return Code(frame, word, 2);
  }
  BlockBuilder& Word32(int frame, int word, int32_t a) {
    Put(static_cast<size_t>(64 * frame + 4 * word), static_cast<uint32_t>(a), 4);
    return Code(frame, word, 3);
  }

  // Writes control words only for frames 1 to 63, at the start of each frame. Frame 0 keeps
  // whatever the setters put there, such as the count, X0 and Xn fields.
  XBlockBytes Build() const {
    XBlockBytes block = bytes_;
    for (int f = 1; f <= 63; ++f)
      PutInto(block, static_cast<size_t>(64 * f), control_[static_cast<size_t>(f)], 4);
    return block;
  }

 private:
  void Put(size_t offset, uint32_t value, int width) { PutInto(bytes_, offset, value, width); }
  // A width of 2 stores 16 bits; any other width stores 32 bits, in the builder's byte order.
  void PutInto(XBlockBytes& block, size_t offset, uint32_t value, int width) const {
    if (width == 2) {
      StoreOrdered16(block.data() + offset, static_cast<uint16_t>(value), bigEndian_);
    } else {
      StoreOrdered32(block.data() + offset, value, bigEndian_);
    }
  }

  bool bigEndian_;
  XBlockBytes bytes_{};
  // Indexed by frame number; Build never reads entry 0.
  std::array<uint32_t, 64> control_{};
};

// One message as the decoder sent it.
struct CapturedMessage {
  uint32_t messageClass;
  uint32_t severity;
  std::string sourceFile;
  int32_t status;
  std::string text;
};

// Installs a sink for its lifetime and records every message.
class MessageCapture {
 public:
  // Clears the shared list before installing the sink, so each capture starts with no messages
  // left over from an earlier one.
  MessageCapture() {
    Messages().clear();
    LogSetSink(&Sink);
  }
  // Removing the sink leaves the recorded messages readable through Messages() after the capture
  // ends.
  ~MessageCapture() { LogSetSink(nullptr); }
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  // A function-local static, so one list is shared by every capture and by the static Sink. Sink
  // can then be passed as a plain function pointer.
  static std::vector<CapturedMessage>& Messages() {
    static std::vector<CapturedMessage> messages;
    return messages;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const CapturedMessage& m : Messages()) texts.push_back(m.text);
    return texts;
  }

 private:
  // The line number and the last text argument are dropped; the two C strings are copied into
  // std::string members.
  static void Sink(uint32_t messageClass, uint32_t severity, const char* sourceFile, int,
                   int32_t status, const char* text, const char*) {
    Messages().push_back({messageClass, severity, sourceFile, status, text});
  }
};

#endif  // STEIM_TEST_BLOCKS_H
