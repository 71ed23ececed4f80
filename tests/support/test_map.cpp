// SPDX-License-Identifier: Apache-2.0
// FileMapRead: a whole file mapped for reading holds its bytes; what cannot
// be mapped is refused with the system's reason and an empty mapping.
#include <gtest/gtest.h>

#include <cerrno>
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
  struct Row {
    const char* name;
    int error;  // the reason given, 0 where the platforms differ (a directory)
  };
  for (const Row& row : {Row{"missing", ENOENT}, Row{"empty", EINVAL}, Row{".", 0}}) {
    SCOPED_TRACE(row.name);
    const std::string path = row.name[0] == '.' ? dir.path().string() : dir / row.name;
    FileMapping mapping;
    errno = 0;
    EXPECT_EQ(FileMapRead(path.c_str(), &mapping), -1);
    if (row.error != 0) {
      EXPECT_EQ(errno, row.error) << FileLastErrorText();
    }
    EXPECT_STRNE(FileLastErrorText(), "");
    EXPECT_EQ(mapping.data, nullptr);
    EXPECT_EQ(mapping.size, 0u);
  }
}

}  // namespace
