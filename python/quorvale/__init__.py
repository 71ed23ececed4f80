"""quorvale's Y files in Python: read() maps a Y file's samples and decodes its
header record; the yplot command draws Y files for a quick look."""

from .yfile import UnfinishedYFileError, YFile, YFileError, read, sample_times

__version__ = "1.005"
__all__ = ["read", "sample_times", "YFile", "YFileError", "UnfinishedYFileError",
           "__version__"]
