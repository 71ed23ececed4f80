# SPDX-License-Identifier: Apache-2.0
"""quorvale.read against ydump on Y files made by quorvale, and its refusals."""

import os
import struct

import numpy
import pytest

import quorvale

# X-file name -> xgen options: both byte orders, the full int32 range, a
# fractional start time and rates that make times round, one sample, none.
TRACES = {
    "Xnoise": [
        "--signal",
        "noise",
        "--samples",
        "20000",
        "--order",
        "I",
        "--network",
        "GE",
        "--station",
        "ABC",
        "--location",
        "00",
        "--channel",
        "HHZ",
        "--rate",
        "100",
        "--start",
        "2024-01-01T00:00:00",
    ],
    "Xfull": [
        "--signal",
        "fullrange",
        "--samples",
        "5000",
        "--order",
        "M",
        "--station",
        "FULL5",
        "--location",
        "",
        "--channel",
        "HNE",
        "--rate",
        "200",
        "--start",
        "2023-12-31T23:59:59.995",
    ],
    "Xodd": [
        "--signal",
        "steps",
        "--samples",
        "3001",
        "--rate",
        "3",
        "--channel",
        "LHZ",
        "--start",
        "2024-02-29T23:59:59.123456789",
    ],
    "Xone": ["--signal", "constant", "--samples", "1", "--seed", "77", "--rate", "0.1"],
    # 2.5 ns between samples: every other time is a tie, rounded away from zero
    "Xtie": ["--signal", "noise", "--samples", "50", "--rate", "400000000"],
    "Xnone": ["--samples", "0"],
}


@pytest.fixture(scope="module")
def ydata(tools, tmp_path_factory):
    root = tmp_path_factory.mktemp("read")
    xdir = root / "xdata"
    xdir.mkdir()
    for name, options in TRACES.items():
        tools.run("xgen", *options, xdir / name)
    tools.convert(xdir, root / "ydata")
    return root / "ydata"


def ydump_fields(tools, path):
    """The header fields that ydump shows, by name."""
    fields = {}
    for line in tools.run("ydump", path).stdout.splitlines():
        if line.startswith("  ") and not line.startswith("  tag "):
            name, _, value = line.strip().partition("  ")
            fields[name] = value.strip()
    return fields


@pytest.mark.parametrize("name", TRACES)
def test_header_matches_ydump(tools, ydata, name):
    path = ydata / ("Y" + name[1:])
    y = quorvale.read(path)
    shown = ydump_fields(tools, path)
    assert (y.network, y.station, y.location, y.channel) == (
        shown["network"],
        shown["station"],
        shown["location"],
        shown["channel"],
    )
    assert y.start == numpy.datetime64(shown["start time"].rstrip("Z"), "ns")
    assert y.start.dtype == numpy.dtype("datetime64[ns]")
    assert y.rate == float(shown["sample rate"])
    assert (y.count, y.mean, y.largest, y.smallest) == tuple(
        int(shown[k]) for k in ("sample count", "mean", "largest", "smallest")
    )
    assert y.finished and shown["state"] == "finished"
    assert y.code == ".".join((y.network, y.station, y.location, y.channel))


@pytest.mark.parametrize("name", TRACES)
def test_samples_and_times_match_ydump(tools, ydata, name):
    path = ydata / ("Y" + name[1:])
    y = quorvale.read(path)
    lines = tools.run("ydump", "--samples", "--time", path).stdout.split()
    shown_times = numpy.array([t.rstrip("Z") for t in lines[0::2]], dtype="datetime64[ns]")
    shown_samples = numpy.array(lines[1::2], dtype=numpy.int64)
    assert len(y.samples) == y.count == len(shown_samples)
    assert y.samples.dtype == numpy.dtype("<i4")
    numpy.testing.assert_array_equal(y.samples, shown_samples)
    numpy.testing.assert_array_equal(y.times(), shown_times)
    if y.count > 2:  # a slice of times is the same slice of all times
        numpy.testing.assert_array_equal(y.times(1, 3), shown_times[1:3])


def test_samples_are_mapped_read_only_until_closed(ydata):
    path = ydata / "Ynoise"
    with quorvale.read(path) as y:
        assert y.offset == 160 and y.samples.dtype == numpy.dtype("<i4")
        numpy.testing.assert_array_equal(y.samples[:5], numpy.fromfile(path, "<i4", 5, offset=160))
        with pytest.raises(ValueError):
            y.samples[0] = 1
    with pytest.raises(ValueError, match="closed"):
        y.samples
    y.close()  # a second close does nothing

    # A view of the samples keeps the map: close() says so and leaves the file
    # readable, and closes once the view is gone.
    y = quorvale.read(path)
    view = y.samples[10:20]
    with pytest.raises(BufferError, match="still in use"):
        y.close()
    assert y.samples[10] == view[0]
    del view
    y.close()
    with pytest.raises(ValueError, match="closed"):
        y.npts

    empty = quorvale.read(ydata / "Ynone")
    assert len(empty.samples) == 0 and not empty.samples.flags.writeable
    empty.close()


def test_obspy_names_and_stats(ydata):
    with quorvale.read(ydata / "Yodd") as y:
        assert (y.starttime, y.sampling_rate, y.npts) == (y.start, y.rate, len(y.samples))
        assert y.data is y.samples and y.delta == 1 / 3
        assert y.endtime == y.times()[-1] == numpy.datetime64("2024-03-01T00:16:39.123456789")
        stats = y.stats
        # What ObsPy's Stats accepts as input: endtime is computed there and
        # refused as a key; npts must be the length of the data.
        assert set(stats) == {
            "network",
            "station",
            "location",
            "channel",
            "starttime",
            "sampling_rate",
            "delta",
            "npts",
        }
        assert stats["npts"] == len(y.data) and stats["delta"] == 1 / stats["sampling_rate"]
        assert stats["starttime"] == "2024-02-29T23:59:59.123456789Z"
        assert (stats["network"], stats["channel"]) == (y.network, "LHZ")
    with quorvale.read(ydata / "Ynone") as y:
        assert y.npts == 0 and y.endtime == y.starttime


def put(offset, fmt, value):
    def damage(data):
        struct.pack_into(fmt, data, offset, value)
        return data

    return damage


# name -> (damage to a finished Y file's bytes, expected error type, words of the message)
DAMAGES = {
    "tag signature": (put(16, "<2s", b"XX"), quorvale.YFileError, "no tag at offset 16"),
    "no leading tag": (put(2, "<H", 5), quorvale.YFileError, "leading tag"),
    "tag runs past the end": (
        put(20, "<I", 0xFFFFFF00),
        quorvale.YFileError,
        "announces 4294967040 bytes",
    ),
    "cut before the data tag": (lambda d: d[:144], quorvale.YFileError, "without a data tag"),
    "empty": (lambda d: d[:0], quorvale.YFileError, "without a data tag"),
    "cut inside the samples": (lambda d: d[:-4], quorvale.YFileError, "bytes of samples"),
    "bytes appended": (lambda d: d + b"\0" * 8, quorvale.YFileError, "bytes of samples"),
    "data tag length": (put(148, "<I", 4), quorvale.YFileError, "data tag announces 4 bytes"),
    "sample count": (put(64, "<I", 19999), quorvale.YFileError, "19999 samples"),
    "leading tag's size": (put(8, "<I", 12), quorvale.YFileError, "says 12 bytes follow"),
    "not int32 samples": (put(112, "<I", 1), quorvale.YFileError, "encoding 1"),
    "unfinished: leading tag": (put(8, "<I", 0), quorvale.UnfinishedYFileError, "never completed"),
    "unfinished: file type": (put(80, "<6s", b"XFILE\0"), quorvale.UnfinishedYFileError, "'XFILE'"),
}


@pytest.mark.parametrize("name", DAMAGES)
def test_refuses_a_damaged_file(ydata, tmp_path, name):
    damage, error, words = DAMAGES[name]
    path = tmp_path / "Ydamaged"
    path.write_bytes(bytes(damage(bytearray((ydata / "Ynoise").read_bytes()))))
    with pytest.raises(error, match=words):
        quorvale.read(path)


def test_refuses_an_x_file(tools, tmp_path):
    tools.run("xgen", tmp_path / "X1")
    with pytest.raises(quorvale.YFileError, match="X-file"):
        quorvale.read(tmp_path / "X1")
    assert issubclass(quorvale.YFileError, ValueError)


def make_directory(tmp_path):
    (tmp_path / "adir").mkdir()
    return tmp_path / "adir"


def make_link_to_a_directory(tmp_path):
    (tmp_path / "adir").mkdir()
    (tmp_path / "alink").symlink_to("adir", target_is_directory=True)
    return tmp_path / "alink"


def make_pipe(tmp_path):
    if not hasattr(os, "mkfifo"):
        pytest.skip("no named pipes on this system")
    # A pipe with no writer would block an open for reading for ever.
    os.mkfifo(tmp_path / "pipe")
    return tmp_path / "pipe"


def a_device(tmp_path):
    if not os.path.exists("/dev/zero"):
        pytest.skip("no /dev/zero on this system")
    return "/dev/zero"


def make_empty(tmp_path):
    (tmp_path / "empty").write_bytes(b"")
    return tmp_path / "empty"


def make_text(tmp_path):
    (tmp_path / "text").write_text("notes on a station\n" * 3)
    return tmp_path / "text"


# name -> (what makes the input, words of the reason after its path)
NOT_Y_FILES = {
    "a directory": (make_directory, "a directory, not a Y file"),
    "a link to a directory": (make_link_to_a_directory, "a directory, not a Y file"),
    "a pipe": (make_pipe, "not a regular file"),
    "a device": (a_device, "not a regular file"),
    "an empty file": (make_empty, "the file ends at offset 0 without a data tag"),
    "a text file": (make_text, "no tag at offset 0"),
}


@pytest.mark.parametrize("name", NOT_Y_FILES)
def test_what_is_no_y_file_raises_yfileerror_naming_it(tmp_path, name):
    make, reason = NOT_Y_FILES[name]
    path = make(tmp_path)
    with pytest.raises(quorvale.YFileError) as raised:
        quorvale.read(path)
    assert str(raised.value).startswith(f"{path}: ") and reason in str(raised.value)


def test_a_missing_file_is_an_oserror(tmp_path):
    with pytest.raises(FileNotFoundError):
        quorvale.read(tmp_path / "missing")


LAST_NS = 2**63 - 1  # 2262-04-11T23:47:16.854775807Z, the last datetime64[ns]


def test_times_past_2262_are_refused_never_wrapped(tools, ydata, tmp_path):
    """A Y file of 100 Hz that starts 15 ms before the last time int64
    nanoseconds hold: the samples read as ever, two of them have times, and
    a time past the range raises YFileError, as ydump refuses it."""
    data = bytearray((ydata / "Ynoise").read_bytes())
    struct.pack_into("<q", data, 44, LAST_NS - 15_000_000)
    path = tmp_path / "Ylate"
    path.write_bytes(bytes(data))
    past = r"Ylate: the time of sample index \d+ lies past 2262-04-11T23:47:16.854775807Z"
    with quorvale.read(path) as y:
        assert (
            y.finished and y.npts == 20000 and quorvale.LAST_TIME == numpy.datetime64(LAST_NS, "ns")
        )
        assert y.stats["starttime"] == "2262-04-11T23:47:16.839775807Z"
        two = y.times(0, 2)
        shown = tools.run("ydump", "--time", path, check=False)
        assert shown.returncode == 2 and "sample 3 (counted from 1)" in shown.stderr
        lines = shown.stdout.split()
        numpy.testing.assert_array_equal(
            two, numpy.array([t.rstrip("Z") for t in lines[0::2]], dtype="datetime64[ns]")
        )
        for time in (y.times, lambda: y.endtime):
            with pytest.raises(quorvale.YFileError, match=past):
                time()


@pytest.mark.parametrize(
    "start, rate, index, expected",
    [
        (LAST_NS - 5, 1e9, [4, 5], [LAST_NS - 1, LAST_NS]),  # up to the last time itself
        (LAST_NS - 5, 1e9, [5, 6], 6),  # one nanosecond past it
        (LAST_NS - 5, 1.0, [0, 1], 1),
        # An offset int64 cannot hold, from 1677: once the start time.
        (-(2**63) + 1, 1e-10, [0, 1], 1),
        (-(2**63) + 1, 0.25, [2_000_000_000], [-(2**63) + 1 + 8 * 10**18]),  # a long way
    ],
)
def test_sample_times_up_to_the_end_of_datetime64(start, rate, index, expected):
    first = numpy.datetime64(start, "ns")
    if isinstance(expected, int):
        with pytest.raises(OverflowError, match=f"sample index {expected} lies past 2262"):
            quorvale.sample_times(first, rate, numpy.array(index))
    else:
        times = quorvale.sample_times(first, rate, numpy.array(index))
        assert times.astype(numpy.int64).tolist() == expected


def test_unfinished_file_from_a_failed_conversion(tools, tmp_path):
    """A cut X-file leaves an unfinished Y file: refused, or read as far as it
    was written when asked for."""
    xdir = tmp_path / "xdata"
    xdir.mkdir()
    tools.run("xgen", "--samples", "100000", xdir / "Xwhole")
    (xdir / "Xcut").write_bytes((xdir / "Xwhole").read_bytes()[: 160 + 3 * 4096 + 100])
    (xdir / "Xwhole").unlink()
    tools.convert(xdir, tmp_path / "ydata")
    path = tmp_path / "ydata" / "Ycut"
    with pytest.raises(quorvale.UnfinishedYFileError):
        quorvale.read(path)
    y = quorvale.read(path, allow_unfinished=True)
    assert not y.finished and y.count == 100000
    shown = numpy.array(tools.run("ydump", "--samples", path).stdout.split(), dtype=numpy.int64)
    assert 0 < len(y.samples) == len(shown) < y.count
    numpy.testing.assert_array_equal(y.samples, shown)


# name -> (damage to a finished file of 20000 samples, samples read when unfinished)
UNFINISHED = {
    # a conversion that stopped inside a block wrote more than the data tag says
    "samples past the data tag": (put(148, "<I", 79960), 20000),
    "cut inside the samples": (lambda d: d[:-4003], 20000 - 1001),
    "no samples yet": (lambda d: d[:160], 0),
}


@pytest.mark.parametrize("name", UNFINISHED)
def test_allow_unfinished_reads_to_the_end_of_the_file(ydata, tmp_path, name):
    damage, expected = UNFINISHED[name]
    data = damage(bytearray((ydata / "Ynoise").read_bytes()))
    struct.pack_into("<I", data, 8, 0)  # the leading tag as the conversion first writes it
    path = tmp_path / "Yunfinished"
    path.write_bytes(bytes(data))
    with pytest.raises(quorvale.UnfinishedYFileError):
        quorvale.read(path)
    with quorvale.read(path, allow_unfinished=True) as y:
        assert not y.finished and y.npts == expected
        want = numpy.fromfile(ydata / "Ynoise", "<i4", expected, offset=160)
        numpy.testing.assert_array_equal(y.samples, want)


def test_the_reader_needs_no_matplotlib(ydata):
    """Reading works where Matplotlib is missing; yplot then says what to
    install instead of a traceback."""
    import subprocess
    import sys

    code = (
        "import sys; sys.modules['matplotlib'] = None\n"
        "import quorvale, quorvale.yplot\n"
        f"assert quorvale.read({str(ydata / 'Ynoise')!r}).npts == 20000\n"
        f"sys.exit(quorvale.yplot.main([{str(ydata / 'Ynoise')!r}, '-o', 'never.png']))\n"
    )
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert result.returncode == 1 and "quorvale[plot]" in result.stderr, result.stderr
    assert "Traceback" not in result.stderr
