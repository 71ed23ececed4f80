// SPDX-License-Identifier: Apache-2.0
// What a failed conversion leaves depends on what lies under the Y name: a
// finished Y file from before is kept.
#ifndef CONVERT_REPLACE_H
#define CONVERT_REPLACE_H

// Whether `path` holds a finished Y file: a leading tag whose aux is the
// file's size less 16, and a header record whose file type is "YFILE".
bool ConvertIsFinishedYFile(const char* path);

#endif  // CONVERT_REPLACE_H
