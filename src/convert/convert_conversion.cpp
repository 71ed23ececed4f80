// SPDX-License-Identifier: Apache-2.0
// What a conversion holds, released and closed on its ways out.
#include "convert_conversion.h"

#include <cstdio>

#include "convert_block_io.h"
#include "convert_seam.h"
#include "kelvast_mem.h"

void ConvertReleaseBuffers(Conversion& c) {
  if (c.xblock != nullptr) MemFreeHugeMem(c.xblock);
  c.xblock = nullptr;
  if (c.samples != nullptr) MemFreeHugeMem(c.samples);
  c.samples = nullptr;
  c.reader = ConvertBlockReader{};
  c.writer = ConvertSampleWriter{};
}

void ConvertCloseFiles(Conversion& c) {
  if (c.xfile != nullptr) std::fclose(c.xfile);
  c.xfile = nullptr;
  if (c.yfile != nullptr) ConvCloseY(&c.yout);
  c.yfile = nullptr;
}
