// SPDX-License-Identifier: Apache-2.0
#include "driver_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "kelvast_error.h"

// The outcome is taken by value, so its reason and anomalies are moved into the entry rather than
// copied.
DriverReportEntry DriverReportConverted(const std::string& xpath, const std::string& ypath,
                                        ConvertOutcome outcome) {
  DriverReportEntry entry;
  entry.x = xpath;
  entry.y = ypath;
  entry.converted = outcome.converted;
  entry.reason = std::move(outcome.reason);
  entry.samples = outcome.samples;
  entry.anomalies = std::move(outcome.anomalies);
  return entry;
}

// Y stays empty, so the report line writes y as null; converted, samples and anomalies keep their
// defaults (false, 0, none).
DriverReportEntry DriverReportSkipped(const std::string& xpath, const LogWatcher& watcher) {
  DriverReportEntry entry;
  entry.x = xpath;
  entry.reason = watcher.Shown();
  return entry;
}

std::string DriverReportLine(const DriverReportEntry& entry) {
  std::string line = "{\"x\":" + LogJsonString(entry.x.c_str()) + ",\"y\":";
  // An empty Y path is written as null, so an empty string can never appear as the y value.
  line += entry.y.empty() ? "null" : LogJsonString(entry.y.c_str());
  // A converted entry always writes reason as null, whatever entry.reason holds.
  line += entry.converted
              ? ",\"outcome\":\"converted\",\"reason\":null"
              : ",\"outcome\":\"skipped\",\"reason\":" + LogJsonString(entry.reason.c_str());
  line += ",\"samples\":" + std::to_string(entry.samples) + ",\"anomalies\":[";
  for (size_t i = 0; i < entry.anomalies.size(); ++i) {
    const ConvertAnomaly& anomaly = entry.anomalies[i];
    if (i != 0) line += ',';
    line += "{\"kind\":" + LogJsonString(anomaly.kind) + ",\"xblock\":";
    // An xblock of 0 is written as null, for example 0 gives "xblock":null and 3 gives "xblock":3.
    line += anomaly.xblock != 0 ? std::to_string(anomaly.xblock) : std::string("null");
    line += ",\"detail\":" + LogJsonString(anomaly.detail.c_str()) + '}';
  }
  // The closing newline makes each entry exactly one line of the report.
  return line + "]}\n";
}

// path_ is stored before anything can fail, so Path() is set even after a failed Open; open_ is
// set only on success, so Add and Close do nothing after one.
bool DriverReport::Open(const char* path) {
  path_ = path;
  toStdout_ = std::strcmp(path, "-") == 0;
  if (!toStdout_ && OutFileCreate(path, {}, buffer_, &out_) != 0) return false;
  open_ = true;
  return true;
}

void DriverReport::Add(const DriverReportEntry& entry) {
  // Once a write has failed, later lines are dropped so error_ keeps the text of the first
  // failure; a short write counts as a failure.
  if (!open_ || failed_) return;
  const std::string line = DriverReportLine(entry);
  FILE* const stream = toStdout_ ? stdout : out_.spool.stream;
  if (std::fwrite(line.data(), 1, line.size(), stream) != line.size()) {
    failed_ = true;
    error_ = FileLastErrorText();
  }
}

bool DriverReport::Close() {
  // open_ is cleared first, so a second Close returns true and a later Discard does nothing.
  if (!open_) return true;
  open_ = false;
  if (toStdout_) {
    // A flush error is recorded only when no write failed before, keeping the first failure's
    // text.
    if (std::fflush(stdout) != 0 && !failed_) {
      failed_ = true;
      error_ = FileLastErrorText();
    }
    return !failed_;
  }
  if (failed_) {
    // After a failed write the temporary is removed and never takes the report's name.
    OutFileDiscard(&out_);
    return false;
  }
  // Commit is taken as successful only when it returns OutFileStep::kNone.
  if (OutFileCommit(&out_, false) == OutFileStep::kNone) return true;
  error_ = FileLastErrorText();
  OutFileDiscard(&out_);
  return false;
}

void DriverReport::Discard() {
  // For standard output, Discard only marks the report closed: nothing is flushed, and failed_ and
  // error_ keep their values.
  if (!open_) return;
  open_ = false;
  if (!toStdout_) OutFileDiscard(&out_);
}
