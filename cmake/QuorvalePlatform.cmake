# SPDX-License-Identifier: Apache-2.0
# The platform layer: which *_posix.cpp or *_win32.cpp file each module
# compiles, and what every Windows program needs.
if(WIN32)
  set(QUORVALE_PLATFORM win32)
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
endif()

# Gives a program what its platform needs: on Windows the UTF-8 code-page
# manifest, so that paths and arguments are UTF-8 inside it.
function(quorvale_add_platform_resources target)
  if(WIN32)
    target_sources(${target} PRIVATE ${PROJECT_BINARY_DIR}/quorvale_utf8.rc)
  endif()
endfunction()
