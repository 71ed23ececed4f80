// SPDX-License-Identifier: Apache-2.0
// The run's report (--report FILE): one JSON object a line for every match
// the search delivered, in match order, for scripts to read instead of the
// messages.
#ifndef QUORVALE_DRIVER_REPORT_H
#define QUORVALE_DRIVER_REPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "convert.h"
#include "kelvast_log.h"
#include "kelvast_outfile.h"

// What became of one match.
struct DriverReportEntry {
  std::string x;  // the path as matched
  std::string y;  // the Y path written to; empty when none was (null)
  bool converted = false;
  std::string reason;  // the warning that skipped it (empty when converted)
  uint64_t samples = 0;
  std::vector<ConvertAnomaly> anomalies;
};

// The entry of a match that a conversion took on, from its outcome.
DriverReportEntry DriverReportConverted(const std::string& xpath, const std::string& ypath,
                                        ConvertOutcome outcome);

// The entry of a match skipped before any conversion: `watcher` holds the
// warning that said so.
DriverReportEntry DriverReportSkipped(const std::string& xpath, const LogWatcher& watcher);

// `entry` as its line, newline included:
//   {"x":"xdata/X1","y":"ydata/Y1","outcome":"converted","reason":null,
//    "samples":100,"anomalies":[{"kind":"gap","xblock":3,"detail":"..."}]}
// ("xblock" is null for an anomaly of the file as a whole).
std::string DriverReportLine(const DriverReportEntry& entry);

// The report file of a run: standard output for "-", else a file written
// through OutFile, which takes its name only when the run has ended.
class DriverReport {
 public:
  // Opens the report at `path`. False, with FileLastErrorText saying why,
  // when its temporary cannot be made.
  bool Open(const char* path);
  bool IsOpen() const { return open_; }
  // Whether the report goes to standard output.
  bool ToStdout() const { return toStdout_; }
  // The report's path as given.
  const std::string& Path() const { return path_; }
  // Appends the line of `entry` (nothing when the report is not open).
  void Add(const DriverReportEntry& entry);
  // Ends the report: standard output is flushed; a file is written out and
  // takes its name. False when anything failed (ErrorText says why).
  bool Close();
  // The system's reason for the first failure.
  const std::string& ErrorText() const { return error_; }
  // Ends a report file without giving it its name (its temporary removed).
  void Discard();

 private:
  bool open_ = false;
  bool toStdout_ = false;
  bool failed_ = false;
  std::string path_;
  std::string error_;
  OutFile out_{};
  char buffer_[4096] = {};
};

#endif  // QUORVALE_DRIVER_REPORT_H
