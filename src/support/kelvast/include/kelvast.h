// SPDX-License-Identifier: Apache-2.0
// kelvast: quorvale's support library.
//
// Start-up, command line, messages, memory blocks, path texts, wildcard file
// search, tagged-file access and byte reversal. Everything here is procedural:
// plain records, status codes (0 = success), no exceptions.
//
// System calls are confined to this library (one file per platform for each
// module that differs) so that a port touches only src/support/.
//
// Each module has a header of its own, kelvast_<module>.h; a file includes
// those it uses. This one includes them all. The output-file component
// (kelvast_outfile.h) stands above them and is included on its own.
#ifndef KELVAST_H
#define KELVAST_H

#include "kelvast_bytes.h"
#include "kelvast_cmd.h"
#include "kelvast_error.h"
#include "kelvast_file.h"
#include "kelvast_find.h"
#include "kelvast_lib.h"
#include "kelvast_log.h"
#include "kelvast_map.h"
#include "kelvast_mem.h"
#include "kelvast_newfile.h"
#include "kelvast_path.h"
#include "kelvast_spool.h"
#include "kelvast_stream.h"
#include "kelvast_tag.h"

#endif  // KELVAST_H
