// SPDX-License-Identifier: Apache-2.0
// The causes of a conversion's failures, in the words that its warnings give
// them as their context.
#ifndef CONVERT_FAILURE_TEXT_H
#define CONVERT_FAILURE_TEXT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The cause of a failed header read, in words: from the header library's
// account of its latest call, or, should that concern another call, from the
// result alone.
const char* ConvertHeaderFailureText(uint16_t result, char* text, size_t size);

// Why XBlock `number` (from 1) could not be read whole, once the reader has
// stopped: where the X-file ends, measured against the block's place, and how
// many XBlocks the type-23 tag announced. The X-file is named by the message.
const char* ConvertBlockReadFailureText(FILE* xfile, uint64_t dataStart, uint32_t number,
                                        uint32_t announced, char* text, size_t size);

// Why the XBlock after XBlock `block` was read at all: that block reported
// `count` samples, `excess` more than the header record's count had left,
// and the count, taken as unsigned, wrapped around instead of reaching 0.
const char* ConvertOvershootText(uint32_t block, uint32_t count, uint32_t excess, char* text,
                                 size_t size);

#endif  // CONVERT_FAILURE_TEXT_H
