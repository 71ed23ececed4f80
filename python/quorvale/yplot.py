"""yplot: a quick look at Y files, one panel per file, drawn with Matplotlib's
Agg renderer (no display needed).

A trace with more samples than twice the panel's width in pixels is drawn as
the smallest and largest sample of each pixel column, so that every spike
stays visible and the drawing costs the same for a minute or a month of data.
"""

from __future__ import annotations

import argparse
import math
import sys

import numpy

from . import __version__
from .yfile import UnfinishedYFileError, YFile, YFileError, read, sample_times

EXIT_OK = 0
EXIT_USAGE = 1
EXIT_BAD_INPUT = 2
EXIT_CANNOT_WRITE = 3

DPI = 100
LEFT_MARGIN_PX = 90
RIGHT_MARGIN_PX = 25

# Samples reduced per step: bounds the memory a long trace takes (64 MiB of
# int32 at a time) whatever its length.
CHUNK_SAMPLES = 1 << 24


def column_extremes(samples: numpy.ndarray, columns: int, chunk: int = CHUNK_SAMPLES,
                    source: tuple[str, int] | None = None):
    """Splits `samples` into at most `columns` runs of equal length (the last
    one may be shorter) and returns (first, smallest, largest): the index of
    each run's first sample and its smallest and largest sample.

    Works through the samples `chunk` at a time with reshape and min/max over
    the rows, so a trace is read once and never held whole. With `source`
    (path, byte offset of samples[0]) the chunks are read from that file
    instead of the array: a plain read costs a fraction of faulting the pages
    of a memory map in one by one, and the pages of a long trace do not pile
    up in the process.
    """
    n = len(samples)
    if n == 0 or columns < 1:
        empty = numpy.empty(0, dtype=numpy.int64)
        return empty, empty.astype(numpy.int32), empty.astype(numpy.int32)
    per = -(-n // columns)  # samples per column, rounded up
    count = -(-n // per)
    whole = n // per
    smallest = numpy.empty(count, dtype=numpy.int32)
    largest = numpy.empty(count, dtype=numpy.int32)
    rows = max(1, chunk // per)
    with _Chunks(samples, source) as take:
        for row in range(0, whole, rows):
            end = min(whole, row + rows)
            block = take(row * per, end * per).reshape(end - row, per)
            numpy.min(block, axis=1, out=smallest[row:end])
            numpy.max(block, axis=1, out=largest[row:end])
        if whole < count:  # the shorter last column
            tail = take(whole * per, n)
            smallest[-1] = tail.min()
            largest[-1] = tail.max()
    first = numpy.arange(count, dtype=numpy.int64) * per
    return first, smallest, largest


class _Chunks:
    """take(a, b) gives samples[a:b] as an array, read from the file `source`
    names into one reused buffer where it is given."""

    def __init__(self, samples, source):
        self._samples = samples
        self._file = None
        self._buffer = numpy.empty(0, dtype="<i4")
        if source is not None:
            self._path, self._offset = source
            self._file = open(self._path, "rb", buffering=0)

    def __enter__(self):
        return self.take

    def __exit__(self, *_):
        if self._file is not None:
            self._file.close()

    def take(self, start: int, stop: int) -> numpy.ndarray:
        if self._file is None:
            return numpy.asarray(self._samples[start:stop])
        count = stop - start
        if len(self._buffer) < count:
            self._buffer = numpy.empty(count, dtype="<i4")
        view = self._buffer[:count]
        self._file.seek(self._offset + 4 * start)
        if self._file.readinto(memoryview(view).cast("B")) != 4 * count:
            raise OSError(f"{self._path}: the file ended early (cut while reading?)")
        return view


def _x_values(trace: YFile, index: numpy.ndarray):
    """Sample times where the rate allows them, else the sample indices."""
    if trace.rate > 0.0 and math.isfinite(trace.rate):
        return sample_times(trace.start, trace.rate, index), True
    return index, False


# The date under the time axis, marked as UTC; also shown when the ticks
# alone give the whole date and time.
_OFFSET_FORMATS = ["UTC", "%Y UTC", "%Y-%m UTC", "%Y-%m-%d UTC", "%Y-%m-%d UTC",
                   "%Y-%m-%d %H:%M UTC"]


def draw_trace(ax, trace: YFile, columns: int) -> None:
    """Draws one trace into `ax`, reduced to `columns` pixel columns when it
    has more than twice as many samples."""
    import matplotlib.dates as mdates

    n = len(trace.samples)
    if n > 2 * columns:
        first, smallest, largest = column_extremes(trace.samples, columns,
                                                   source=(trace.path, trace.offset))
        x, timed = _x_values(trace, first)
        # One vertical stroke from the smallest to the largest sample of each
        # column; drawn without antialiasing, so a one-sample spike keeps its
        # full colour in its column.
        ax.plot(numpy.repeat(x, 2), numpy.column_stack((smallest, largest)).ravel(),
                color="C0", linewidth=1.0, antialiased=False)
    else:
        x, timed = _x_values(trace, numpy.arange(n, dtype=numpy.int64))
        ax.plot(x, numpy.asarray(trace.samples), color="C0", linewidth=0.8,
                marker="." if n <= 200 else None, markersize=3)
    ax.set_title(trace.code, loc="left", fontweight="bold")
    details = f"{trace.rate:g} Hz, {n} samples"
    if not trace.finished:
        details += f" of {trace.count}, unfinished"
    ax.set_title(details, loc="right", fontsize="small")
    if n == 0:
        ax.set_xticks([])
        ax.set_yticks([])
        ax.text(0.5, 0.5, "no samples", transform=ax.transAxes, ha="center", va="center")
        return
    ax.margins(x=0)
    ax.grid(True, linewidth=0.3, alpha=0.5)
    if timed:
        locator = mdates.AutoDateLocator()
        ax.xaxis.set_major_locator(locator)
        ax.xaxis.set_major_formatter(mdates.ConciseDateFormatter(
            locator, tz="UTC", offset_formats=_OFFSET_FORMATS))
    else:
        ax.set_xlabel("sample (no usable sample rate)", fontsize="small", loc="right")


def plot(traces: list[YFile], output: str, width: int = 1200, panel_height: int = 300) -> None:
    """Draws `traces`, one panel each, into an image `width` by
    `panel_height` × len(traces) pixels and saves it to `output` (the format
    follows the name's extension; PNG for .png). Raises OSError when the file
    cannot be written."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    height = panel_height * len(traces)
    fig = Figure(figsize=(width / DPI, height / DPI), dpi=DPI)
    FigureCanvasAgg(fig)
    left = LEFT_MARGIN_PX / width
    right = 1.0 - RIGHT_MARGIN_PX / width
    top, bottom, gap = 45, 50, 100  # pixels: titles, time axis, both between panels
    axes_height = (height - top - bottom - gap * (len(traces) - 1)) / len(traces)
    fig.subplots_adjust(left=left, right=right, top=1.0 - top / height, bottom=bottom / height,
                        hspace=gap / axes_height)
    columns = max(1, int(round(width * (right - left))))
    axes = fig.subplots(len(traces), 1, squeeze=False)[:, 0]
    for ax, trace in zip(axes, traces):
        draw_trace(ax, trace, columns)
    fig.savefig(output, dpi=DPI)


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        self.print_usage(sys.stderr)
        self.exit(EXIT_USAGE, f"{self.prog}: {message}\n")


def _parser() -> argparse.ArgumentParser:
    parser = _Parser(
        prog="yplot",
        description="Draws quorvale's Y files, one panel per file, with a UTC time axis and "
                    "a NET.STA.LOC.CHA title. Long traces are drawn as the smallest and "
                    "largest sample of each pixel column, so every spike stays visible.",
        epilog="Exit codes: 0 written; 1 command-line error; 2 a Y file cannot be read or is "
               "refused; 3 OUTPUT cannot be written.")
    parser.add_argument("files", metavar="Y", nargs="+", help="Y files to draw")
    parser.add_argument("-o", "--output", metavar="OUTPUT", required=True,
                        help="image to write; the format follows the extension (.png)")
    parser.add_argument("--width", metavar="PIXELS", type=int, default=1200,
                        help="image width in pixels (default 1200)")
    parser.add_argument("--panel-height", metavar="PIXELS", type=int, default=300,
                        help="height of each file's panel in pixels (default 300)")
    parser.add_argument("--force", action="store_true",
                        help="also draw unfinished Y files (their samples may stop short)")
    parser.add_argument("-V", "--version", action="version",
                        version=f"yplot (quorvale) {__version__}")
    return parser


def main(argv: list[str] | None = None) -> int:
    args = _parser().parse_args(argv)
    if not 200 <= args.width <= 20000 or not 200 <= args.panel_height <= 5000:
        print("yplot: --width must lie in 200..20000 and --panel-height in 200..5000",
              file=sys.stderr)
        return EXIT_USAGE
    extension = args.output.rpartition(".")[2].lower() if "." in args.output else "png"
    try:
        from matplotlib.backend_bases import FigureCanvasBase
    except ImportError:
        print("yplot: Matplotlib is not installed: apt-get install python3-matplotlib, or "
              "pip install 'quorvale[plot]'", file=sys.stderr)
        return EXIT_USAGE

    if extension not in FigureCanvasBase.get_supported_filetypes():
        print(f"yplot: {args.output}: unknown image format {extension!r} (use .png, .svg or "
              ".pdf)", file=sys.stderr)
        return EXIT_USAGE
    traces = []
    failed = False
    for path in args.files:
        try:
            traces.append(read(path, allow_unfinished=args.force))
        except UnfinishedYFileError as error:
            print(f"yplot: {error} (--force draws it)", file=sys.stderr)
            failed = True
        except YFileError as error:
            print(f"yplot: {error}", file=sys.stderr)
            failed = True
        except OSError as error:
            print(f"yplot: {path}: {error.strerror or error}", file=sys.stderr)
            failed = True
    if failed:
        return EXIT_BAD_INPUT
    try:
        plot(traces, args.output, args.width, args.panel_height)
    except OSError as error:
        print(f"yplot: {args.output}: {error.strerror or error}", file=sys.stderr)
        return EXIT_CANNOT_WRITE
    return EXIT_OK


if __name__ == "__main__":
    sys.exit(main())
