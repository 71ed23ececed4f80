// SPDX-License-Identifier: Apache-2.0
// The sample rate a SEED record's rate factor and multiplier stand for.
#include "dorvine.h"

double SeedRateFromFactors(int16_t factor, int16_t multiplier) {
  const double f = factor;
  const double m = multiplier;
  if (factor == 0 || multiplier == 0) return 0.0;
  if (factor > 0 && multiplier > 0) return f * m;
  if (factor > 0) return -f / m;
  if (multiplier > 0) return -m / f;
  return 1.0 / (f * m);
}
