# SPDX-License-Identifier: Apache-2.0
# The platform layer: which *_posix.cpp or *_win32.cpp file each module
# compiles, and what every Windows program needs. QUORVALE_OUTFILE_FS names
# the file with what output files take from the file system beyond POSIX:
# Linux has files made without a name (O_TMPFILE) and a flush of a whole
# file system (syncfs); other systems make named temporaries and flush each
# file.
if(WIN32)
  set(QUORVALE_PLATFORM win32)
  set(QUORVALE_OUTFILE_FS win32)
  enable_language(RC)
  # mingw's own printf family: %zu, %llu and %lld as in C99, and the format
  # checks of LogMessage against that flavour.
  add_compile_definitions(__USE_MINGW_ANSI_STDIO=1 WIN32_LEAN_AND_MEAN NOMINMAX
                          _WIN32_WINNT=0x0A00)
  set(QUORVALE_UTF8_MANIFEST ${PROJECT_SOURCE_DIR}/cmake/windows/utf8.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/utf8.rc.in
                 ${PROJECT_BINARY_DIR}/quorvale_utf8.rc @ONLY)
else()
  set(QUORVALE_PLATFORM posix)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(QUORVALE_OUTFILE_FS linux)
  else()
    set(QUORVALE_OUTFILE_FS posix)
  endif()
  # 64-bit file offsets in every file, also where off_t and the stdio calls
  # are 32-bit by default (32-bit Linux): files past 2 GiB open, read and
  # grow there too, and no two files disagree on the size of off_t.
  add_compile_definitions(_FILE_OFFSET_BITS=64)
endif()

# 32-bit x86: double arithmetic in SSE2 registers, rounded to double at every
# step as on every other target, instead of the x87 unit's 80-bit registers,
# whose extra precision changes results (the mean of a Y file's header, the
# double sums of long files). Needs a processor with SSE2 (2001 and later).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$" OR
   (CMAKE_SYSTEM_PROCESSOR MATCHES "^(AMD64|x86_64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 4))
  add_compile_options(-msse2 -mfpmath=sse)
endif()

# Gives a program what its platform needs: on Windows the UTF-8 code-page
# manifest, so that paths and arguments are UTF-8 inside it.
function(quorvale_add_platform_resources target)
  if(WIN32)
    target_sources(${target} PRIVATE ${PROJECT_BINARY_DIR}/quorvale_utf8.rc)
  endif()
endfunction()
