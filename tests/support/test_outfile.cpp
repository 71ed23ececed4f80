// SPDX-License-Identifier: Apache-2.0
// The output-file component: a target is what it was or complete, each
// writer has a temporary of its own, and cleanup takes only what no writer
// holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "kelvast.h"
#include "kelvast_outfile.h"
#include "kelvast_outfile_ops.h"
#include "test_files.h"

namespace {

std::set<std::string> Names(const testfs::TempDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

void WriteSideBySide();

// Two writers of one target write side by side, each in a temporary of its
// own, hidden, beside the target; the target reads whole before, between
// and after their renames, and what fails leaves it as it was.
TEST(OutFileTest, WritersOfOneTargetEachHaveTheirOwnTemporary) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "temporaries without a name where there are" : "named temporaries");
    OutFileAllowUnnamed(unnamed);
    WriteSideBySide();
  }
  OutFileAllowUnnamed(true);
}

// Where the file system has files without a name, a temporary is one: the
// directory lists only the target while it is written, it takes a free
// name with one link and a taken one by a rename, and a discarded one
// leaves nothing.
TEST(OutFileTest, UnnamedTemporariesStayOutOfTheDirectory) {
  testfs::TempDir dir;
  char buffer[512];
  uint8_t image[256];
  OutFile probe;
  ASSERT_EQ(OutFileCreate((dir / "Y1").c_str(), image, buffer, &probe), 0);
  const bool unnamed = probe.unnamed;
  OutFileDiscard(&probe);
  if (!unnamed) GTEST_SKIP() << "this platform or file system makes no file without a name";
  EXPECT_EQ(Names(dir), std::set<std::string>{});
  for (const bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "the name taken" : "the name free");
    if (taken) testfs::WriteText(dir / "Y1", "old");
    OutFile out;
    ASSERT_EQ(OutFileCreate((dir / "Y1").c_str(), image, buffer, &out), 0);
    std::fputs("new", out.spool.stream);
    EXPECT_EQ(OutFileWriteOut(&out), 0);
    EXPECT_EQ(OutFileClose(&out), 0);
    EXPECT_EQ(Names(dir), taken ? std::set<std::string>{"Y1"} : std::set<std::string>{});
    EXPECT_EQ(OutFilePlace(&out, true), 0);
    EXPECT_EQ(testfs::ReadText(dir / "Y1"), "new");
    EXPECT_EQ(Names(dir), std::set<std::string>{"Y1"});
    std::filesystem::remove(dir.path() / "Y1");
  }
}

// Space set aside for a file costs nothing it does not fill: the file's
// size is what was written, and what lies past its end is given back when
// it is closed, with or without a stream gathered in memory.
TEST(OutFileTest, SpaceSetAsideFollowsWhatIsWritten) {
  testfs::TempDir dir;
  char buffer[512];
  uint8_t image[256];
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "gathered in memory" : "a file stream");
    const std::string target = dir / "Y1";
    OutFile out;
    ASSERT_EQ(
        OutFileCreate(target.c_str(), inMemory ? std::span<uint8_t>(image) : std::span<uint8_t>(),
                      buffer, &out),
        0);
    OutFileReserve(&out, 64u << 20);
    std::fputs("a few bytes", out.spool.stream);
    ASSERT_EQ(OutFileCommit(&out, false), OutFileStep::kNone);
    EXPECT_EQ(testfs::ReadText(target), "a few bytes");
    std::string whyNot;
    const int64_t allocated = testfs::AllocatedBytes(target, &whyNot);
    if (allocated < 0) GTEST_SKIP() << whyNot;
    EXPECT_LT(allocated, int64_t{1} << 20) << "kept what it set aside";
  }
}

void WriteSideBySide() {
  testfs::TempDir dir;
  const std::string target = dir / "Y0001";
  testfs::WriteText(target, "old");
  char bufferA[512];
  char bufferB[512];
  uint8_t image[256];
  OutFile a;
  OutFile b;
  ASSERT_EQ(OutFileCreate(target.c_str(), image, bufferA, &a), 0) << FileLastErrorText();
  ASSERT_EQ(OutFileCreate(target.c_str(), {}, bufferB, &b), 0) << FileLastErrorText();
  EXPECT_NE(a.temporary, b.temporary);
  for (const OutFile* out : {&a, &b}) {
    const std::string name = PathFileNamePart(out->temporary.c_str());
    EXPECT_EQ(name.rfind(".Y0001.", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::strlen(".Y0001.12345678.tmp")) << name;
    EXPECT_EQ(std::string(out->temporary, 0, out->temporary.size() - name.size()), dir / "");
  }
  std::fputs("from a", a.spool.stream);
  std::fputs("from b", b.spool.stream);
  EXPECT_EQ(testfs::ReadText(target), "old");
  EXPECT_EQ(OutFileCommit(&a, false), OutFileStep::kNone);
  EXPECT_EQ(testfs::ReadText(target), "from a");
  EXPECT_EQ(OutFileCommit(&b, true), OutFileStep::kNone);
  EXPECT_EQ(testfs::ReadText(target), "from b");
  EXPECT_EQ(Names(dir), std::set<std::string>{"Y0001"});

  OutFile c;
  ASSERT_EQ(OutFileCreate(target.c_str(), image, bufferA, &c), 0);
  std::fputs("never", c.spool.stream);
  OutFileDiscard(&c);
  OutFileDiscard(&c);  // twice: nothing more to do
  EXPECT_EQ(testfs::ReadText(target), "from b");
  EXPECT_EQ(Names(dir), std::set<std::string>{"Y0001"});

  // A directory in the target's place: the rename fails, the temporary goes.
  std::filesystem::create_directory(dir.path() / "D");
  std::filesystem::create_directory(dir.path() / "D" / "inside");
  OutFile d;
  ASSERT_EQ(OutFileCreate((dir / "D").c_str(), {}, bufferA, &d), 0);
  EXPECT_EQ(OutFileCommit(&d, false), OutFileStep::kRename);
  EXPECT_EQ(Names(dir), (std::set<std::string>{"D", "Y0001"}));
}

std::string Repeated(const std::string& text, size_t times) {
  std::string all;
  for (size_t i = 0; i < times; ++i) all += text;
  return all;
}

// A name at the file system's limit still gets a temporary, its name cut
// short between characters, never inside one.
TEST(OutFileTest, LongNamesKeepTheirTemporaryWithinTheLimit) {
  testfs::TempDir dir;
  char buffer[512];
  // Built by appending: GCC 12 warns falsely (-Wrestrict) on "Y" + string.
  std::string mixed(1, 'Y');
  mixed.append(126, 'a').append(Repeated("\xc3\xa9", 64));
  for (const std::string& name : {std::string(255, 'Y'), mixed}) {
    std::string target = dir / name;
    OutFile out;
    if (OutFileCreate(target.c_str(), {}, buffer, &out) != 0) {
      GTEST_SKIP() << "this file system takes no " << name.size()
                   << "-byte name: " << FileLastErrorText();
    }
    const std::string temporary = PathFileNamePart(out.temporary.c_str());
    EXPECT_LE(temporary.size(), 255u);
    // Cut before a lead byte: what is left ends in whole characters.
    const std::string kept =
        temporary.substr(1, temporary.size() - std::strlen(".12345678.tmp") - 1);
    EXPECT_EQ(name.rfind(kept, 0), 0u);
    if (!kept.empty()) {
      EXPECT_NE(static_cast<unsigned char>(kept.back()) & 0xC0, 0xC0) << "cut inside a character";
    }
    std::fputs("whole", out.spool.stream);
    ASSERT_EQ(OutFileCommit(&out, false), OutFileStep::kNone) << FileLastErrorText();
    EXPECT_EQ(testfs::ReadText(target), "whole");
  }
}

// Cleanup removes the temporaries that killed writers left (whatever their
// size, empty ones too), never one a live writer holds, nor a file whose
// name is not a temporary's.
TEST(OutFileTest, CleanupTakesOnlyTemporariesNoWriterHolds) {
  testfs::TempDir dir;
  char buffer[512];
  OutFile live;
  // A named temporary: one without a name is in no directory to clean.
  OutFileAllowUnnamed(false);
  ASSERT_EQ(OutFileCreate((dir / "Y1").c_str(), {}, buffer, &live), 0);
  OutFileAllowUnnamed(true);
  const std::string liveName = PathFileNamePart(live.temporary.c_str());
  testfs::WriteText(dir / ".Y1.0123abcd.tmp", "");
  testfs::WriteText(dir / ".Y2.89abcdef.tmp", "left by a killed run");
  const std::vector<std::string> kept = {"Y1",
                                         ".Y1.part",
                                         ".Y1.4567ABCD.tmp",
                                         ".Y1.0123abc.tmp",
                                         ".X1.0123abcd.tmp",
                                         "Y1.0123abcd.tmp",
                                         ".Y3.0123abcd.tmpx"};
  for (const std::string& name : kept) testfs::WriteText(dir / name, "x");
  EXPECT_EQ(OutFileRemoveLeftovers((dir / "").c_str(), "Y"), 2u);
  std::set<std::string> expected(kept.begin(), kept.end());
  expected.insert(liveName);
  EXPECT_EQ(Names(dir), expected);
  // Closed and not yet renamed, it is still held (where the platform can
  // hold it past its close).
  std::fputs("done", live.spool.stream);
  ASSERT_EQ(OutFileWriteOut(&live), 0);
  ASSERT_EQ(OutFileClose(&live), 0);
  if (live.lock >= 0) {
    EXPECT_EQ(OutFileRemoveLeftovers((dir / "").c_str(), "Y"), 0u);
    EXPECT_EQ(Names(dir), expected);
  }
  EXPECT_EQ(OutFilePlace(&live, false), 0);
  EXPECT_EQ(live.lock, -1);
  EXPECT_EQ(testfs::ReadText(dir / "Y1"), "done");
}

}  // namespace
