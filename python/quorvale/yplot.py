# SPDX-License-Identifier: Apache-2.0
"""yplot: a quick look at Y files, one panel per file, drawn with Matplotlib's
Agg renderer (no display needed).

Each panel is titled with the file's name and NET.STA.LOC.CHA and gives the
first and last sample's time in full; the time axis reads HH:MM:SS (finer
where the ticks are closer than a second), with the date under the first tick
and wherever it changes. Files that overlap in time share one time axis.

A trace with more samples than twice the panel's width in pixels is drawn as
the smallest and largest sample of each pixel column, so that every spike
stays visible and the drawing costs the same for a minute or a month of data.
"""

from __future__ import annotations

import argparse
import math
import os
import re
import stat
import sys
import tempfile

import numpy

from . import __version__
from .yfile import (
    LAST_TIME,
    UnfinishedYFileError,
    YFile,
    YFileError,
    _sample_ns,
    read,
    sample_times,
)

EXIT_OK = 0
EXIT_USAGE = 1
EXIT_BAD_INPUT = 2
EXIT_CANNOT_WRITE = 3

# Panels in one picture: more make a picture too tall to view, and
# Matplotlib's renderer refuses pictures of 2**16 pixels or more.
MAX_PANELS = 20
MAX_PICTURE_HEIGHT = 30000

DPI = 100
LEFT_MARGIN_PX = 115
RIGHT_MARGIN_PX = 40

# Samples reduced per step: bounds the memory a long trace takes (64 MiB of
# int32 at a time) whatever its length.
CHUNK_SAMPLES = 1 << 24


def column_extremes(
    samples: numpy.ndarray,
    columns: int,
    chunk: int = CHUNK_SAMPLES,
    source: tuple[str, int] | None = None,
):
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


_TIME = re.compile(r"(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?Z?")


def parse_time(text: str) -> numpy.datetime64:
    """An ISO 8601 UTC time YYYY-MM-DDTHH:MM:SS[.ffffff] (up to nine
    fractional digits, an optional Z) as datetime64[ns]; ValueError if not."""
    match = _TIME.fullmatch(text)
    if not match:
        raise ValueError(f"{text!r} is not a time YYYY-MM-DDTHH:MM:SS[.ffffff] (UTC)")
    year, month, day, hour, minute, second = (int(g) for g in match.groups()[:6])
    if not (1 <= month <= 12 and 1 <= day <= 31 and hour < 24 and minute < 60 and second < 60):
        raise ValueError(f"{text!r} is not a valid time")
    try:
        date = numpy.datetime64(f"{match.group(1)}-{match.group(2)}-{match.group(3)}", "D")
    except ValueError:
        raise ValueError(f"{text!r} is not a valid date") from None
    if str(date) != f"{match.group(1)}-{match.group(2)}-{match.group(3)}":
        raise ValueError(f"{text!r} is not a valid date")  # 2023-02-29 rolls over
    fraction = int((match.group(7) or "").ljust(9, "0"))
    seconds = hour * 3600 + minute * 60 + second
    # Nanoseconds since 1970 in int64, as a Y file's start time holds them.
    ns = int(date.astype(numpy.int64)) * 86400 * 10**9 + seconds * 10**9 + fraction
    if not -(2**63) < ns < 2**63:
        raise ValueError(f"{text!r} lies outside the years 1678 to 2262")
    return numpy.datetime64(ns, "ns")


def iso(time: numpy.datetime64) -> str:
    """A time written out to the microsecond (to the nanosecond where it has
    nanoseconds), UTC."""
    ns = int(numpy.datetime64(time, "ns").astype(numpy.int64))
    unit = "us" if ns % 1000 == 0 else "ns"
    return numpy.datetime_as_string(numpy.datetime64(time, "ns"), unit=unit) + "Z"


class _Window:
    """The samples of a trace that lie in [start, end] (either may be None):
    `first` and `stop` are sample indices, `samples` the array slice."""

    def __init__(self, trace: YFile, start, end):
        n = trace.npts
        self.first, self.stop = 0, n
        self.timed = trace.rate > 0.0 and math.isfinite(trace.rate)
        if self.timed and n and (start is not None or end is not None):
            if start is not None:
                self.first = _first_at_or_after(trace, start)
            if end is not None and end < LAST_TIME:  # else end + 1 would wrap
                self.stop = max(self.first, _first_at_or_after(trace, end + 1))
        self.samples = trace.samples[self.first : self.stop]

    def times(self, trace: YFile, index: numpy.ndarray) -> numpy.ndarray:
        return sample_times(trace.start, trace.rate, self.first + index)


def _first_at_or_after(trace: YFile, time: numpy.datetime64) -> int:
    """The index of the first sample at or after `time` (npts if none):
    estimated from the rate, then settled on the sample times themselves
    (in int64 nanoseconds, where a time past 2262 counts as the last one)."""
    n = trace.npts
    ns = int(numpy.datetime64(time, "ns").astype(numpy.int64))
    offset = (time - trace.start) / numpy.timedelta64(1, "s")
    guess = min(max(math.floor(offset * trace.rate), 0), n) if math.isfinite(offset) else 0
    index = numpy.arange(max(guess - 2, 0), min(guess + 3, n), dtype=numpy.int64)
    after = index[_sample_ns(trace.start, trace.rate, index)[0] >= ns]
    if len(after) and (after[0] > guess - 2 or guess - 2 <= 0):
        return int(after[0])
    # The estimate was off (a huge offset): a binary search on the times.
    low, high = 0, n
    while low < high:
        mid = (low + high) // 2
        if _sample_ns(trace.start, trace.rate, numpy.array([mid]))[0][0] < ns:
            low = mid + 1
        else:
            high = mid
    return low


def time_span(trace: YFile, window: _Window):
    """The first and last drawn sample's times, or None where there are none.
    Raises YFileError when the last lies past 2262, which a time axis of
    datetime64[ns] cannot hold."""
    if not window.timed or window.stop == window.first:
        return None
    ends = numpy.array([window.first, window.stop - 1], dtype=numpy.int64)
    try:
        first, last = sample_times(trace.start, trace.rate, ends)
    except OverflowError as error:
        raise YFileError(f"{trace.path}: {error}: it cannot be drawn") from None
    return first, last


def overlapping(spans) -> bool:
    """Whether the time spans, put in order, form one run in which each span
    begins before the ones before it have ended."""
    spans = sorted(s for s in spans if s is not None)
    if len(spans) < 2:
        return False
    end = spans[0][1]
    for first, last in spans[1:]:
        if first > end:
            return False
        end = max(end, last)
    return True


class _TimeFormatter:
    """Tick labels HH:MM:SS, with as many decimals of the second as the tick
    spacing needs, and the date (YYYY-MM-DD) on a second line under the first
    tick and under every tick whose date differs from the one before."""

    def __new__(cls):
        import matplotlib.dates as mdates
        from matplotlib.ticker import Formatter

        class TimeFormatter(Formatter):
            def __call__(self, x, pos=None):
                return self.format_ticks([x])[0]

            def format_ticks(self, values):
                if len(values) == 0:
                    return []
                times = [
                    numpy.datetime64(mdates.num2date(v).replace(tzinfo=None), "us") for v in values
                ]
                step_us = min(
                    (int((b - a) / numpy.timedelta64(1, "us")) for a, b in zip(times, times[1:])),
                    default=10**6,
                )
                digits = 0
                while digits < 6 and step_us % 10 ** (6 - digits) != 0:
                    digits += 1
                # The locator may place ticks beyond the axis's ends: the
                # first tick shown gets the date, not one left of the axis.
                low, high = sorted(self.axis.get_view_interval()) if self.axis else (-1e300, 1e300)
                slack = (high - low) * 1e-9
                labels, previous = [], None
                for value, t in zip(values, times):
                    text = numpy.datetime_as_string(t, unit="us")
                    date, clock = text[:10], text[11:19]
                    if digits:
                        clock += text[19 : 20 + digits]
                    labels.append(clock if date == previous else f"{clock}\n{date}")
                    if low - slack <= value <= high + slack:
                        previous = date
                return labels

        return TimeFormatter()


def draw_trace(ax, trace: YFile, window: _Window, columns: int, name: str) -> None:
    """Draws the window of one trace into `ax`, reduced to `columns` pixel
    columns when it has more than twice as many samples."""
    n = len(window.samples)
    if n > 2 * columns:
        first, smallest, largest = column_extremes(
            window.samples, columns, source=(trace.path, trace.offset + 4 * window.first)
        )
        x = window.times(trace, first) if window.timed else window.first + first
        # One vertical stroke from the smallest to the largest sample of each
        # column; drawn without antialiasing, so a one-sample spike keeps its
        # full colour in its column.
        ax.plot(
            numpy.repeat(x, 2),
            numpy.column_stack((smallest, largest)).ravel(),
            color="C0",
            linewidth=1.0,
            antialiased=False,
        )
    elif n:
        index = numpy.arange(n, dtype=numpy.int64)
        x = window.times(trace, index) if window.timed else window.first + index
        ax.plot(
            x,
            numpy.asarray(window.samples),
            color="C0",
            linewidth=0.8,
            marker="." if n <= 200 else None,
            markersize=3,
        )
    ax.set_title(f"{name}   {trace.code}", loc="left", fontweight="bold", fontsize="medium")
    span = time_span(trace, window)
    details = f"{trace.rate:g} Hz, {n} samples"
    if n != trace.npts:
        details += f" of {trace.npts} in the window"
    if not trace.finished:
        details += f", unfinished ({trace.npts} of {trace.count})"
    if span is not None:
        details = f"{iso(span[0])} to {iso(span[1])}\n{details}"
    elif trace.npts == 0:
        details = f"starts {iso(trace.start)}\n{details}"
    ax.set_title(details, loc="right", fontsize="small")
    ax.set_ylabel("counts")
    # Whole counts as they are, with no "1e6" above the axis to be missed.
    ax.ticklabel_format(axis="y", style="plain", useOffset=False)
    if n == 0:
        ax.set_yticks([])
        ax.text(
            0.5,
            0.5,
            "no samples in the window" if trace.npts else "no samples",
            transform=ax.transAxes,
            ha="center",
            va="center",
        )
    ax.grid(True, linewidth=0.3, alpha=0.5)
    if window.timed:
        import matplotlib.dates as mdates

        ax.xaxis.set_major_locator(mdates.AutoDateLocator(minticks=4, maxticks=9))
        ax.xaxis.set_major_formatter(_TimeFormatter())
        ax.set_xlabel("time (UTC)", fontsize="small", loc="right")
    else:
        ax.set_xlabel("sample (no usable sample rate)", fontsize="small", loc="right")
    if n == 0:
        ax.set_xticks([])
        ax.set_xlabel("")


def _limits(spans, start, end):
    """The time axis's ends: the window where given, else the spans' extent."""
    spans = [s for s in spans if s is not None]
    if not spans and (start is None or end is None):
        return None
    low = start if start is not None else min(s[0] for s in spans)
    high = end if end is not None else max(s[1] for s in spans)
    # In microseconds, which reach far past 2262: neither the span of times
    # from 1677 to 2262 nor a second around a sample near either end wraps.
    low, high = numpy.datetime64(low, "us"), numpy.datetime64(high, "us")
    if high - low < numpy.timedelta64(10, "us"):  # one sample: a second around it
        low, high = low - numpy.timedelta64(500, "ms"), high + numpy.timedelta64(500, "ms")
    return low, high


def plot(
    traces: list[YFile], output: str, width: int = 1200, panel_height: int = 300, **options
) -> None:
    """Draws `traces` as figure() does and saves the picture to `output` (the
    format follows the name's extension; PNG for .png). Raises OSError when
    the file cannot be written."""
    _save(figure(traces, width, panel_height, **options), output)


def figure(
    traces: list[YFile],
    width: int = 1200,
    panel_height: int = 300,
    names: list[str] | None = None,
    start=None,
    end=None,
    share: bool = True,
):
    """A Matplotlib figure of `traces`, one panel each, `width` by
    `panel_height` × len(traces) pixels, each titled with its name in `names`
    (the file names by default). Only the samples in [start, end] are drawn
    where those are given. Traces that overlap in time share one time axis
    unless `share` is false."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    names = names or [os.path.basename(t.path) for t in traces]
    windows = [_Window(t, start, end) for t in traces]
    spans = [time_span(t, w) for t, w in zip(traces, windows)]
    height = panel_height * len(traces)
    fig = Figure(figsize=(width / DPI, height / DPI), dpi=DPI)
    FigureCanvasAgg(fig)
    left = LEFT_MARGIN_PX / width
    right = 1.0 - RIGHT_MARGIN_PX / width
    top, bottom, gap = 50, 60, 115  # pixels: titles, time axis, both between panels
    axes_height = (height - top - bottom - gap * (len(traces) - 1)) / len(traces)
    fig.subplots_adjust(
        left=left,
        right=right,
        top=1.0 - top / height,
        bottom=bottom / height,
        hspace=gap / axes_height,
    )
    columns = max(1, int(round(width * (right - left))))
    axes = fig.subplots(len(traces), 1, squeeze=False)[:, 0]
    shared = share and (overlapping(spans) or (start is not None and end is not None))
    common = _limits(spans, start, end) if shared else None
    for ax, trace, window, span, name in zip(axes, traces, windows, spans, names):
        draw_trace(ax, trace, window, columns, name)
        if not window.timed:
            continue
        limits = common or _limits([span], start, end)
        if limits is not None:
            ax.set_xlim(*(numpy.datetime64(t, "us").astype(object) for t in limits))
    return fig


def _save(fig, output: str) -> None:
    """Writes the picture beside `output` under a temporary name and renames
    it into place, so that a failed write leaves an earlier picture whole. A
    device, a pipe or a socket of that name (also through a link, such as
    /dev/stdout) is refused: the rename would take it away."""
    try:
        mode = os.stat(output).st_mode
    except OSError:
        mode = None
    if mode is not None and not stat.S_ISREG(mode) and not stat.S_ISDIR(mode):
        raise OSError(
            "it is not a regular file (a device, a pipe or a socket), which yplot does not replace"
        )
    directory = os.path.dirname(output) or "."
    extension = output.rpartition(".")[2] if "." in os.path.basename(output) else "png"
    fd, temporary = tempfile.mkstemp(prefix=".yplot-", suffix="." + extension, dir=directory)
    try:
        with os.fdopen(fd, "wb") as f:
            fig.savefig(f, dpi=DPI, format=extension)
        os.chmod(temporary, 0o666 & ~_umask())
        os.replace(temporary, output)
    except BaseException:
        os.unlink(temporary)
        raise


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        self.print_usage(sys.stderr)
        self.exit(EXIT_USAGE, f"{self.prog}: {message}\n")


def _time_argument(text: str) -> numpy.datetime64:
    try:
        return parse_time(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def _parser() -> argparse.ArgumentParser:
    parser = _Parser(
        prog="yplot",
        description="Draws quorvale's Y files, one panel per file titled with the file's name "
        "and NET.STA.LOC.CHA, with the first and last sample's time and a UTC time "
        "axis shared by files that overlap in time. Long traces are drawn as the "
        "smallest and largest sample of each pixel column, so every spike stays "
        "visible.",
        epilog="Exit codes: 0 written; 1 command-line error; 2 a Y file cannot be read or is "
        "refused; 3 OUTPUT cannot be written.",
    )
    parser.add_argument("files", metavar="Y", nargs="+", help="Y files to draw")
    parser.add_argument(
        "-o",
        "--output",
        metavar="OUTPUT",
        required=True,
        help="image to write; the format follows the extension (.png, .svg, "
        ".pdf); with --split, OUTPUT with -1, -2, ... before the extension "
        "(-01, -02, ... from 10 pictures on, so that the names sort)",
    )
    parser.add_argument(
        "--width",
        metavar="PIXELS",
        type=int,
        default=1200,
        help="image width in pixels (default 1200)",
    )
    parser.add_argument(
        "--panel-height",
        metavar="PIXELS",
        type=int,
        default=300,
        help="height of each file's panel in pixels (default 300)",
    )
    parser.add_argument(
        "--start",
        metavar="TIME",
        type=_time_argument,
        help="draw only samples at or after TIME, YYYY-MM-DDTHH:MM:SS[.ffffff] " "(UTC)",
    )
    parser.add_argument(
        "--end",
        metavar="TIME",
        type=_time_argument,
        help="draw only samples at or before TIME (same form)",
    )
    parser.add_argument(
        "--no-shared-time",
        dest="share",
        action="store_false",
        help="give every panel its own time axis, also where the files overlap",
    )
    parser.add_argument(
        "--split",
        action="store_true",
        help=f"write more than {MAX_PANELS} files into several pictures of up "
        f"to {MAX_PANELS} panels each instead of refusing them",
    )
    parser.add_argument(
        "--force",
        action="store_true",
        help="also draw unfinished Y files (their samples may stop short)",
    )
    parser.add_argument(
        "-V", "--version", action="version", version=f"yplot (quorvale) {__version__}"
    )
    return parser


def _split_names(output: str, parts: int) -> list[str]:
    stem, dot, extension = output.rpartition(".")
    if not dot or "/" in extension or os.sep in extension:
        stem, dot, extension = output, ".", "png"
    digits = len(str(parts))
    return [f"{stem}-{i + 1:0{digits}d}{dot}{extension}" for i in range(parts)]


def _same_file(a: str, b: str) -> bool:
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def main(argv: list[str] | None = None) -> int:
    args = _parser().parse_args(argv)
    if not 200 <= args.width <= 20000 or not 200 <= args.panel_height <= 5000:
        print(
            "yplot: --width must lie in 200..20000 and --panel-height in 200..5000", file=sys.stderr
        )
        return EXIT_USAGE
    if args.start is not None and args.end is not None and args.end < args.start:
        print("yplot: --end lies before --start", file=sys.stderr)
        return EXIT_USAGE
    extension = args.output.rpartition(".")[2].lower() if "." in args.output else "png"
    try:
        from matplotlib.backend_bases import FigureCanvasBase
    except ImportError:
        print(
            "yplot: Matplotlib is not installed: apt-get install python3-matplotlib, or "
            "pip install 'quorvale[plot]'",
            file=sys.stderr,
        )
        return EXIT_USAGE

    if extension not in FigureCanvasBase.get_supported_filetypes():
        print(
            f"yplot: {args.output}: unknown image format {extension!r} (use .png, .svg or " ".pdf)",
            file=sys.stderr,
        )
        return EXIT_USAGE
    per_picture = max(1, min(MAX_PANELS, MAX_PICTURE_HEIGHT // args.panel_height))
    parts = -(-len(args.files) // per_picture)
    if parts > 1 and not args.split:
        print(
            f"yplot: {len(args.files)} files make {parts} pictures of at most {per_picture} "
            f"panels of {args.panel_height} pixels: give --split to write "
            f"{' ... '.join(_split_names(args.output, parts)[::max(1, parts - 1)])}, or "
            "fewer files",
            file=sys.stderr,
        )
        return EXIT_USAGE
    outputs = _split_names(args.output, parts) if parts > 1 else [args.output]
    for output in outputs:
        if any(_same_file(output, path) for path in args.files):
            print(
                f"yplot: {output} is one of the Y files: it would be overwritten", file=sys.stderr
            )
            return EXIT_USAGE
    traces = []
    failed = False
    for path in args.files:
        try:
            trace = read(path, allow_unfinished=args.force)
            # Refused before anything is drawn: times past 2262 in the window.
            time_span(trace, _Window(trace, args.start, args.end))
            traces.append(trace)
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
    for number, output in enumerate(outputs):
        part = slice(number * per_picture, (number + 1) * per_picture)
        try:
            plot(
                traces[part],
                output,
                args.width,
                args.panel_height,
                names=args.files[part],
                start=args.start,
                end=args.end,
                share=args.share,
            )
        except OSError as error:
            print(f"yplot: {output}: {error.strerror or error}", file=sys.stderr)
            return EXIT_CANNOT_WRITE
        if len(outputs) > 1:
            print(f"yplot: {output}: {len(traces[part])} files")
    return EXIT_OK


if __name__ == "__main__":
    sys.exit(main())
