# SPDX-License-Identifier: Apache-2.0
# Sourced by the CI stages that run the archive recipes of docs/scale.md.
# ci_reports OUTPUT prints the reports (quorvale.jsonl) under OUTPUT, joined;
# ci_report_figures OUTPUT and ci_summaries OUTPUT print, as one line of
# JSON, the files converted, those of them with failed checks, the files
# skipped and the samples: the first from the reports (as docs/scale.md's
# jq), the second from the summary lines of the logs (quorvale.log) beside
# them, so that a stage can check that the two agree.
ci_reports() {
  find "$1" -name quorvale.jsonl -exec cat {} +
}
ci_report_figures() {
  ci_reports "$1" | jq -s -c '{converted: map(select(.outcome == "converted")) | length,
    failed_checks: map(select(.outcome == "converted" and any(.anomalies[]; .kind == "failed checks"))) | length,
    skipped: map(select(.outcome == "skipped")) | length, samples: map(.samples) | add}'
}
ci_summaries() {
  find "$1" -name quorvale.log -exec cat {} + |
    sed -n -E 's/^Done: ([0-9]+) X-files converted \(([0-9]+) with .*\), ([0-9]+) skipped, ([0-9]+) samples written$/\1 \2 \3 \4/p' |
    awk '{ c += $1; f += $2; s += $3; n += $4 }
         END { printf "{\"converted\":%d,\"failed_checks\":%d,\"skipped\":%d,\"samples\":%d}\n", c, f, s, n }'
}
