// SPDX-License-Identifier: Apache-2.0
// LibProcessorCount follows the affinity the process is given (taskset, a
// batch system's binding), not the processors the machine has.
#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#endif

#include "kelvast.h"

TEST(LibProcessorCount, FollowsTheAffinity) {
  EXPECT_GE(LibProcessorCount(), 1u);
#ifdef __linux__
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const uint32_t pinned = LibProcessorCount();
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(pinned, 1u);
  EXPECT_EQ(LibProcessorCount(), static_cast<uint32_t>(CPU_COUNT(&saved)));
#else
  GTEST_SKIP() << "the affinity is set here through Linux's sched_setaffinity only";
#endif
}
