// SPDX-License-Identifier: Apache-2.0
// FileMapRead: a whole file mapped for reading holds its bytes; what cannot
// be mapped is refused with the system's reason and an empty mapping.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kelvast.h"
#include "test_files.h"

namespace {

TEST(FileMapRead, HoldsTheFilesBytes) {
  testfs::TempDir dir;
  std::vector<uint8_t> bytes(3 * 4096 + 17);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  const std::string path = dir / "X";
  testfs::WriteFile(path, bytes);
  FileMapping mapping;
  ASSERT_EQ(FileMapRead(path.c_str(), &mapping), 0) << FileLastErrorText();
  ASSERT_EQ(mapping.size, bytes.size());
  EXPECT_EQ(std::memcmp(mapping.data, bytes.data(), bytes.size()), 0);
  FileUnmap(&mapping);
  EXPECT_EQ(mapping.data, nullptr);
  EXPECT_EQ(mapping.size, 0u);
  FileUnmap(&mapping);  // an empty mapping is released as well
}

TEST(FileMapRead, RefusesWhatCannotBeMapped) {
  testfs::TempDir dir;
  testfs::WriteText(dir / "empty", "");
  for (const char* name : {"missing", "empty", "."}) {
    SCOPED_TRACE(name);
    const std::string path = name[0] == '.' ? dir.path().string() : dir / name;
    FileMapping mapping;
    EXPECT_EQ(FileMapRead(path.c_str(), &mapping), -1);
    EXPECT_STRNE(FileLastErrorText(), "");
    EXPECT_EQ(mapping.data, nullptr);
    EXPECT_EQ(mapping.size, 0u);
  }
}

}  // namespace
