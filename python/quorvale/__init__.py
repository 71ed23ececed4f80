# SPDX-License-Identifier: Apache-2.0
"""quorvale's Y files in Python: read() maps a Y file's samples and decodes its
header record; the yplot command (with the extra quorvale[plot], Matplotlib)
draws Y files for a quick look."""

from .yfile import LAST_TIME, UnfinishedYFileError, YFile, YFileError, read, sample_times

# The release: the one place it is written. CMake reads it from here for the
# programs' --version and the packages; pip shows it unchanged.
__version__ = "1.5"
__all__ = [
    "read",
    "sample_times",
    "LAST_TIME",
    "YFile",
    "YFileError",
    "UnfinishedYFileError",
    "__version__",
]
