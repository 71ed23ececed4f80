# SPDX-License-Identifier: Apache-2.0
"""yplot: the min/max reduction, the picture it writes, and its command line."""

import os
import re
import struct
import subprocess
import sys

import numpy
import pytest

import quorvale
from quorvale import yplot

BLUE = numpy.array([0x1F, 0x77, 0xB4])  # Matplotlib's first colour, the traces'


@pytest.mark.parametrize(
    "n, columns, chunk",
    [
        (1000, 10, 1 << 20),  # columns divide the samples
        (1003, 10, 1 << 20),  # a shorter last column
        (1003, 10, 250),  # several chunks, the last one partial
        (7, 10, 3),  # fewer samples than columns
        (100000, 1, 1000),  # one column over many chunks
        (1, 5, 1),
    ],
)
def test_column_extremes_match_a_plain_loop(n, columns, chunk):
    rng = numpy.random.default_rng(n)
    samples = rng.integers(-(2**31), 2**31, n, dtype=numpy.int64).astype("<i4")
    first, smallest, largest = yplot.column_extremes(samples, columns, chunk)
    per = -(-n // columns)
    starts = list(range(0, n, per))
    assert len(starts) <= columns
    assert list(first) == starts
    assert list(smallest) == [samples[s : s + per].min() for s in starts]
    assert list(largest) == [samples[s : s + per].max() for s in starts]


def test_column_extremes_of_nothing():
    first, smallest, largest = yplot.column_extremes(numpy.empty(0, "<i4"), 100)
    assert len(first) == len(smallest) == len(largest) == 0


@pytest.fixture(scope="module")
def spiky(tools, tmp_path_factory):
    """A Y file of 1,000,000 samples of low noise with one sample of +1e6 at
    20 % of the trace and one of -1e6 at 70 %: each spike is 1 of the ~930
    samples of its pixel column."""
    root = tmp_path_factory.mktemp("spiky")
    rng = numpy.random.default_rng(5)
    samples = rng.integers(-100, 101, 1_000_000).astype("<i4")
    samples[200_000] = 1_000_000
    samples[700_000] = -1_000_000
    raw = root / "samples.i32"
    samples.tofile(raw)
    (root / "xdata").mkdir()
    tools.run(
        "xgen", "--from-raw", raw, "--station", "SPIKE", "--rate", "100", root / "xdata" / "Xspiky"
    )
    tools.convert(root / "xdata", root / "ydata")
    return root / "ydata" / "Yspiky"


def blue_pixels(png):
    import matplotlib.image

    image = matplotlib.image.imread(png)[:, :, :3]
    rgb = numpy.round(image * 255).astype(int)
    return numpy.all(numpy.abs(rgb - BLUE) <= 8, axis=2)


def test_spikes_survive_the_reduction(spiky, tmp_path):
    out = tmp_path / "spiky.png"
    assert yplot.main([str(spiky), "-o", str(out), "--width", "1000"]) == 0
    blue = blue_pixels(out)
    assert blue.shape == (300, 1000)
    rows = numpy.nonzero(blue.any(axis=1))[0]
    cols = numpy.nonzero(blue.any(axis=0))[0]
    # The trace spans the plot area from left to right and from the top spike
    # to the bottom one.
    assert cols[-1] - cols[0] > 800 and rows[-1] - rows[0] > 150
    # The noise is a thin band in the middle; above and below it only the two
    # spikes are drawn, each a stroke of one to three pixel columns (the line
    # from a column to the next is steep), where their samples lie.
    upper = numpy.nonzero(blue[rows[0] : rows[0] + 40].any(axis=0))[0]
    lower = numpy.nonzero(blue[rows[-1] - 40 : rows[-1] + 1].any(axis=0))[0]
    assert len(upper) <= 3 and len(lower) <= 3
    span = cols[-1] - cols[0]
    assert abs((upper[0] - cols[0]) / span - 0.2) < 0.01
    assert abs((lower[0] - cols[0]) / span - 0.7) < 0.01


def test_one_panel_per_file(spiky, tools, tmp_path):
    tools.run("xgen", "--samples", "500", tmp_path / "Xshort")
    tools.convert(tmp_path, tmp_path / "ydata")
    out = tmp_path / "two.png"
    # Both start at xgen's default time: --no-shared-time gives the short one
    # its own axis.
    assert (
        yplot.main(
            [
                str(spiky),
                str(tmp_path / "ydata" / "Yshort"),
                "-o",
                str(out),
                "--width",
                "800",
                "--panel-height",
                "250",
                "--no-shared-time",
            ]
        )
        == 0
    )
    blue = blue_pixels(out)
    assert blue.shape == (500, 800)
    # Both panels hold a trace: blue in the top half and in the bottom half.
    assert blue[:250].sum() > 1000 and blue[250:].sum() > 200


def run_yplot(*args):
    return subprocess.run(
        [sys.executable, "-m", "quorvale.yplot", *map(str, args)], capture_output=True, text=True
    )


def test_help_names_every_option_of_the_man_page():
    # The options its man page describes under OPTIONS, as the C++ programs'
    # are checked in tests/tools/test_programs.cpp.
    page = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "man", "yplot.1.scd")
    if not os.path.exists(page):
        pytest.skip("the man page sources are not beside this copy of the package")
    with open(page, encoding="utf-8") as source:
        text = source.read()
    section = text.split("\n# OPTIONS\n", 1)[1].split("\n# ", 1)[0]
    options = {
        option
        for line in section.splitlines()
        if line.startswith("*-")
        for option in re.findall(r"\*(-[A-Za-z?]|--[a-z][a-z-]*)[* ]", line)
    }
    assert {"--help", "--version", "--output", "--split"} <= options
    shown = run_yplot("--help")
    assert shown.returncode == 0
    for option in options:
        assert re.search(r"(?<![\w-])" + re.escape(option) + r"(?![\w-])", shown.stdout), option


def test_command_line(spiky, tmp_path):
    version = run_yplot("--version")
    assert version.returncode == 0 and version.stdout.strip() == (
        f"yplot (quorvale) {quorvale.__version__}"
    )
    # The package carries the version of the programs it comes with.
    assert quorvale.__version__ == os.environ.get("QUORVALE_VERSION", quorvale.__version__)
    assert run_yplot("-h").returncode == 0
    # exit codes: 1 command line, 2 input, 3 output
    assert run_yplot(spiky).returncode == 1  # no -o
    assert run_yplot(spiky, "-o", tmp_path / "a.png", "--bogus").returncode == 1
    assert run_yplot(spiky, "-o", tmp_path / "a.nopicture").returncode == 1
    missing = run_yplot(tmp_path / "nothing", "-o", tmp_path / "a.png")
    assert missing.returncode == 2 and "nothing" in missing.stderr
    unwritable = run_yplot(spiky, "-o", tmp_path / "no" / "such" / "dir.png")
    assert unwritable.returncode == 3 and "dir.png" in unwritable.stderr
    assert not (tmp_path / "a.png").exists()


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="no named pipes on this system")
def test_a_pipe_or_device_is_not_replaced(spiky, tmp_path):
    os.mkfifo(tmp_path / "pipe.png")
    (tmp_path / "null.png").symlink_to("/dev/null")
    for name in ("pipe.png", "null.png"):
        refused = run_yplot(spiky, "-o", tmp_path / name)
        assert refused.returncode == 3 and "not a regular file" in refused.stderr
    assert (tmp_path / "pipe.png").is_fifo()
    assert os.readlink(tmp_path / "null.png") == "/dev/null"
    assert sorted(os.listdir(tmp_path)) == ["null.png", "pipe.png"]


def test_unfinished_needs_force(spiky, tmp_path):
    data = bytearray(spiky.read_bytes())
    data[8:12] = bytes(4)  # the leading tag as written before the conversion ended
    # A conversion that stopped inside a block: more samples than the data tag says.
    data[148:152] = (len(data) - 160 - 40).to_bytes(4, "little")
    path = tmp_path / "Yunfinished"
    path.write_bytes(bytes(data))
    out = tmp_path / "u.png"
    refused = run_yplot(path, "-o", out)
    assert refused.returncode == 2 and "--force" in refused.stderr and not out.exists()
    assert yplot.main([str(path), "-o", str(out), "--force"]) == 0
    assert blue_pixels(out).sum() > 1000


def test_traces_without_samples_or_rate(tools, tmp_path):
    """An empty trace gets an empty panel; one whose rate gives no times is
    drawn against the sample index."""
    tools.run("xgen", "--samples", "0", tmp_path / "Xnone")
    tools.run("xgen", "--samples", "5000", tmp_path / "Xrate")
    tools.convert(tmp_path, tmp_path / "ydata")
    no_rate = tmp_path / "ydata" / "Yrate"
    data = bytearray(no_rate.read_bytes())
    data[52:60] = bytes(8)  # the header record's sample rate: 0.0
    no_rate.write_bytes(bytes(data))
    with pytest.raises(ValueError, match="sample rate"):
        quorvale.read(no_rate).times()
    out = tmp_path / "edge.png"
    assert yplot.main([str(tmp_path / "ydata" / "Ynone"), str(no_rate), "-o", str(out)]) == 0
    blue = blue_pixels(out)
    assert blue[:300].sum() == 0 and blue[300:].sum() > 1000


def test_times_past_2262_are_refused_never_wrapped(tools, tmp_path):
    """A trace whose times run past the last one datetime64[ns] holds
    (2262-04-11T23:47:16.854775807) is refused, naming it, rather than drawn
    on an axis that wraps to 1677; a window that ends before that is drawn,
    and so is one sample just before it, with a second around it."""
    tools.run("xgen", "--samples", "500", "--rate", "100", tmp_path / "Xlate")
    tools.run("xgen", "--samples", "1", tmp_path / "Xlast")
    tools.convert(tmp_path, tmp_path / "ydata")
    last_ns = 2**63 - 1
    for name, start in (("Ylate", last_ns - 15_000_000), ("Ylast", last_ns - 1_000_000)):
        data = bytearray((tmp_path / "ydata" / name).read_bytes())
        struct.pack_into("<q", data, 44, start)
        (tmp_path / "ydata" / name).write_bytes(bytes(data))
    late, last = tmp_path / "ydata" / "Ylate", tmp_path / "ydata" / "Ylast"
    out = tmp_path / "late.png"
    refused = run_yplot(late, "-o", out)
    assert refused.returncode == 2 and not out.exists(), refused.stderr
    assert re.search(
        f"yplot: {re.escape(str(late))}: the time of sample index \\d+ lies past "
        "2262-04-11T23:47:16.854775807Z",
        refused.stderr,
    ), refused.stderr
    window = ["--start", "2262-04-11T23:47:16.84", "--end", "2262-04-11T23:47:16.85"]
    assert yplot.main([str(late), "-o", str(out), *window]) == 0
    assert blue_pixels(out).sum() > 0
    import matplotlib.dates as mdates

    with quorvale.read(last) as y:
        low, high = yplot.figure([y]).axes[0].get_xlim()
    assert high - low == pytest.approx(1 / 86400)  # a second, in days
    assert mdates.num2date(low).year == mdates.num2date(high).year == 2262


def test_column_extremes_read_the_file_like_the_array(spiky):
    with quorvale.read(spiky) as y:
        for chunk in (1 << 24, 9999):
            from_file = yplot.column_extremes(y.samples, 977, chunk, source=(y.path, y.offset))
            from_array = yplot.column_extremes(numpy.array(y.samples), 977, chunk)
            for got, want in zip(from_file, from_array):
                numpy.testing.assert_array_equal(got, want)


@pytest.mark.parametrize(
    "text, expected",
    [
        ("2024-02-28T23:59:50", "2024-02-28T23:59:50.000000000"),
        ("2024-02-29T00:00:00.25", "2024-02-29T00:00:00.250000000"),
        ("2024-02-29T00:00:00.123456Z", "2024-02-29T00:00:00.123456000"),
        ("1999-12-31T23:59:59.999999999", "1999-12-31T23:59:59.999999999"),
        ("2023-02-29T00:00:00", None),  # no such day
        ("1000-01-01T00:00:00", None),  # beyond int64 nanoseconds
        ("2300-01-01T00:00:00", None),
        ("2024-13-01T00:00:00", None),
        ("2024-01-01T24:00:00", None),
        ("2024-01-01 00:00:00", None),
        ("2024-01-01T00:00", None),
        ("2024-01-01T00:00:00.", None),
        ("2024-01-01T00:00:00+01:00", None),
    ],
)
def test_parse_time(text, expected):
    if expected is None:
        with pytest.raises(ValueError):
            yplot.parse_time(text)
        assert run_yplot("Y", "-o", "a.png", "--start", text).returncode == 1
    else:
        assert yplot.parse_time(text) == numpy.datetime64(expected, "ns")


@pytest.mark.parametrize(
    "spans, expected",
    [
        ([(0, 10), (5, 20)], True),
        ([(0, 10), (11, 20)], False),  # one after the other
        ([(0, 10), (30, 40), (5, 35)], True),  # joined by a third
        ([(0, 10), (2, 3), (20, 30)], False),
        ([(0, 10), None], False),
        ([(0, 10)], False),
    ],
)
def test_overlapping(spans, expected):
    assert yplot.overlapping(spans) == expected


@pytest.fixture(scope="module")
def midnight(tools, tmp_path_factory):
    """Y files around 2024-02-29 00:00: two overlapping, one a day later, one
    of 30 samples within a second and a half."""
    root = tmp_path_factory.mktemp("midnight")
    (root / "xdata").mkdir()
    for name, options in {
        "Xa": ["--samples", "3000", "--rate", "100", "--start", "2024-02-28T23:59:50"],
        "Xb": [
            "--samples",
            "2000",
            "--rate",
            "50",
            "--station",
            "BBB",
            "--start",
            "2024-02-28T23:59:45.5",
        ],
        "Xlater": ["--samples", "2000", "--rate", "50", "--start", "2024-03-01T12:00:00"],
        "Xshort": ["--samples", "30", "--rate", "20", "--start", "2024-02-28T23:59:59"],
    }.items():
        tools.run("xgen", *options, root / "xdata" / name)
    tools.convert(root / "xdata", root / "ydata")
    return root / "ydata"


def tick_labels(ax):
    """The labels of the ticks inside the axis, left to right."""
    import matplotlib.dates as mdates

    low, high = ax.get_xlim()
    ticks = [t for t in ax.get_xticklabels() if low <= t.get_position()[0] <= high]
    return [t.get_text() for t in ticks], [mdates.num2date(t.get_position()[0]) for t in ticks]


def test_panels_say_what_and_when(midnight):
    """Titles give the file and NET.STA.LOC.CHA, the first and last sample's
    time; ticks read HH:MM:SS (finer below a second), with the date of the
    tick under the first one and where it changes."""
    names = [str(midnight / "Ya"), str(midnight / "Yshort")]
    traces = [quorvale.read(n) for n in names]
    fig = yplot.figure(traces, 900, 250, names=names, share=False)
    fig.canvas.draw()
    a, short = fig.axes
    assert a.get_title("left") == f"{names[0]}   XX.XGEN.00.HHZ"
    assert a.get_title("right").startswith(
        "2024-02-28T23:59:50.000000Z to 2024-02-29T00:00:19.990000Z\n100 Hz, 3000 samples"
    )
    assert a.get_ylabel() == "counts"
    for ax, clock in ((a, r"\d\d:\d\d:\d\d"), (short, r"\d\d:\d\d:\d\d\.\d")):
        labels, times = tick_labels(ax)
        assert len(labels) >= 3
        dates = []
        for label, time in zip(labels, times):
            lines = label.split("\n")
            assert re.fullmatch(clock, lines[0]), label
            # The label is the tick's own time and date.
            assert time.strftime("%H:%M:%S.%f").startswith(lines[0])
            if len(lines) == 2:
                assert lines[1] == time.strftime("%Y-%m-%d")
            dates.append(time.strftime("%Y-%m-%d"))
        assert "\n" in labels[0]
        changes = [i for i in range(1, len(dates)) if dates[i] != dates[i - 1]]
        assert [i for i, label in enumerate(labels) if "\n" in label] == [0] + changes
        assert dates[0] == "2024-02-28" and dates[-1] == "2024-02-29"


def test_files_that_overlap_share_the_time_axis(midnight):
    read = [quorvale.read(midnight / n) for n in ("Ya", "Yb", "Yshort", "Ylater")]
    overlapping = yplot.figure(read[:3])
    limits = {ax.get_xlim() for ax in overlapping.axes}
    assert len(limits) == 1  # one axis from Yb's start to its end
    low, high = limits.pop()
    import matplotlib.dates as mdates

    assert mdates.num2date(low).strftime("%Y-%m-%dT%H:%M:%S.%f") == "2024-02-28T23:59:45.500000"
    assert len({ax.get_xlim() for ax in yplot.figure(read[:3], share=False).axes}) == 3
    assert len({ax.get_xlim() for ax in yplot.figure(read[::3]).axes}) == 2  # a day apart


@pytest.mark.parametrize(
    "start, end",
    [
        ("2024-02-28T23:59:55", "2024-02-29T00:00:05"),
        ("2024-02-28T23:59:55.005", None),  # between two samples
        (None, "2024-02-28T23:59:50"),  # the first sample only
        ("2024-02-29T00:00:30", None),  # after the last sample
        ("2020-01-01T00:00:00", "2030-01-01T00:00:00"),
    ],
)
def test_window_keeps_the_samples_inside(midnight, start, end):
    y = quorvale.read(midnight / "Ya")
    start = yplot.parse_time(start) if start else None
    end = yplot.parse_time(end) if end else None
    window = yplot._Window(y, start, end)
    times = y.times()
    inside = numpy.ones(len(times), bool)
    if start is not None:
        inside &= times >= start
    if end is not None:
        inside &= times <= end
    expected = numpy.nonzero(inside)[0]
    assert (window.first, window.stop) == (
        (expected[0], expected[-1] + 1) if len(expected) else (window.first, window.first)
    )
    numpy.testing.assert_array_equal(window.samples, y.samples[inside])


def test_window_on_the_command_line(midnight, tmp_path):
    out = tmp_path / "w.png"
    assert (
        yplot.main(
            [
                str(midnight / "Ya"),
                "-o",
                str(out),
                "--start",
                "2024-02-29T00:00:00",
                "--end",
                "2024-02-29T00:00:01",
            ]
        )
        == 0
    )
    assert blue_pixels(out).sum() > 500
    reversed_window = run_yplot(
        midnight / "Ya", "-o", out, "--start", "2024-02-29T00:00:01", "--end", "2024-02-29T00:00:00"
    )
    assert reversed_window.returncode == 1 and "before --start" in reversed_window.stderr


def test_many_files_are_refused_or_split(midnight, tmp_path):
    files = [midnight / "Yshort"] * (yplot.MAX_PANELS + 1)
    out = tmp_path / "many.png"
    refused = run_yplot(*files, "-o", out)
    assert refused.returncode == 1 and "--split" in refused.stderr
    assert "Traceback" not in refused.stderr and not list(tmp_path.iterdir())
    assert yplot.main([*map(str, files), "-o", str(out), "--split"]) == 0
    assert sorted(p.name for p in tmp_path.iterdir()) == ["many-1.png", "many-2.png"]
    assert blue_pixels(tmp_path / "many-2.png").shape == (300, 1200)


def test_a_y_file_is_never_the_picture(midnight, tmp_path):
    y = tmp_path / "Ycopy"
    y.write_bytes((midnight / "Yshort").read_bytes())
    refused = run_yplot(y, "-o", tmp_path / "." / "Ycopy")
    assert refused.returncode == 1 and "one of the Y files" in refused.stderr
    assert y.read_bytes() == (midnight / "Yshort").read_bytes()
