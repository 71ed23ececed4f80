// SPDX-License-Identifier: Apache-2.0
// The system's reason for a failed file operation, as text.
#ifndef KELVAST_ERROR_H
#define KELVAST_ERROR_H

// The system's reason why the latest file operation of this thread failed,
// as a short text for messages ("No such file or directory", "Permission
// denied", "Is a directory"). Call it right after the failed call, before
// anything else that may fail. The text stays valid until the next call on
// the same thread; the error itself is left as it was.
const char* FileLastErrorText(void);

#endif  // KELVAST_ERROR_H
