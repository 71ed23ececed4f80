// SPDX-License-Identifier: Apache-2.0
#include "convert_totals.h"

#include <string>
#include <utility>
#include <vector>

#include "convert.h"

namespace {
ConvertTotals g_totals = {0, 0, 0, 0};

// One kind of listed file: how many, and the lines of the first
// kConvertListedKept.
struct Listing {
  uint32_t count = 0;
  std::vector<std::string> lines;
};
Listing g_listings[static_cast<uint32_t>(ConvertListing::kKinds)];
uint32_t g_untimed = 0;  // converted files without a usable time in any XBlock
// Where the conversions of this thread count instead, while they are held
// back (null: into the run's totals).
thread_local ConvertTally* g_tally = nullptr;

// The line that stands for the files of `kind` left unlisted.
std::string MoreText(ConvertListing kind, uint32_t more) {
  switch (kind) {
    case ConvertListing::kDamaged:
      return ConvertMoreDamagedText(more);
    case ConvertListing::kTimeBreaks:
      return ConvertMoreTimeBreaksText(more);
    case ConvertListing::kRates:
      return ConvertMoreChangesText(false, more);
    case ConvertListing::kSources:
      return ConvertMoreChangesText(true, more);
    case ConvertListing::kHeaders:
      return ConvertMoreHeadersText(more);
    case ConvertListing::kTimeRange:
      return ConvertMoreTimeRangeText(more);
    case ConvertListing::kSurplus:
    case ConvertListing::kKinds:
      break;
  }
  return ConvertMoreSurplusText(more);
}

// Counts one file of `kind` in the run's listing; its line is kept among
// the first kConvertListedKept.
void AddToListing(ConvertListing kind, std::string line) {
  Listing& listing = g_listings[static_cast<uint32_t>(kind)];
  ++listing.count;
  if (listing.lines.size() < kConvertListedKept) listing.lines.push_back(std::move(line));
}
}  // namespace

void ConvertList(ConvertListing kind, std::string line) {
  if (g_tally != nullptr) {
    g_tally->listed.emplace_back(kind, std::move(line));
    return;
  }
  AddToListing(kind, std::move(line));
}

void ConvertCountConverted(uint64_t samples, const char* xpath, uint32_t failedBlocks,
                           uint32_t blocks) {
  ConvertTotals& totals = g_tally != nullptr ? g_tally->totals : g_totals;
  ++totals.converted;
  totals.samplesWritten += samples;
  if (failedBlocks == 0) return;
  ++totals.damaged;
  ConvertList(ConvertListing::kDamaged,
              ConvertDamagedText(xpath != nullptr ? xpath : "", failedBlocks, blocks));
}

void ConvertCountSkipped(void) { ++(g_tally != nullptr ? g_tally->totals : g_totals).skipped; }

void ConvertCountUntimed(void) { ++(g_tally != nullptr ? g_tally->untimed : g_untimed); }

void ConvertCountInto(ConvertTally* tally) { g_tally = tally; }

void ConvertAddTally(const ConvertTally& tally) {
  g_totals.converted += tally.totals.converted;
  g_totals.skipped += tally.totals.skipped;
  g_totals.samplesWritten += tally.totals.samplesWritten;
  g_totals.damaged += tally.totals.damaged;
  g_untimed += tally.untimed;
  for (const auto& [kind, line] : tally.listed) AddToListing(kind, line);
}

ConvertTotals ConvertGetTotals(void) { return g_totals; }

uint32_t ConvertListedCount(void) {
  uint32_t count = 0;
  for (const Listing& listing : g_listings) count += listing.count;
  return count;
}

std::vector<std::string> ConvertListingLines(void) {
  std::vector<std::string> lines;
  for (uint32_t k = 0; k < static_cast<uint32_t>(ConvertListing::kKinds); ++k) {
    const Listing& listing = g_listings[k];
    lines.insert(lines.end(), listing.lines.begin(), listing.lines.end());
    const auto kept = static_cast<uint32_t>(listing.lines.size());
    if (listing.count > kept) {
      lines.push_back(MoreText(static_cast<ConvertListing>(k), listing.count - kept));
    }
  }
  if (g_untimed != 0) lines.push_back(ConvertUntimedText(g_untimed));
  return lines;
}
