"""quorvale.read against ydump on Y files made by quorvale, and its refusals."""

import shutil
import struct

import numpy
import pytest

import quorvale

# X-file name -> xgen options: both byte orders, the full int32 range, a
# fractional start time and rates that make times round, one sample, none.
TRACES = {
    "Xnoise": ["--signal", "noise", "--samples", "20000", "--order", "I", "--network", "GE",
               "--station", "ABC", "--location", "00", "--channel", "HHZ", "--rate", "100",
               "--start", "2024-01-01T00:00:00"],
    "Xfull": ["--signal", "fullrange", "--samples", "5000", "--order", "M", "--station", "FULL5",
              "--location", "", "--channel", "HNE", "--rate", "200",
              "--start", "2023-12-31T23:59:59.995"],
    "Xodd": ["--signal", "steps", "--samples", "3001", "--rate", "3", "--channel", "LHZ",
             "--start", "2024-02-29T23:59:59.123456789"],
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
        shown["network"], shown["station"], shown["location"], shown["channel"])
    assert y.start == numpy.datetime64(shown["start time"].rstrip("Z"), "ns")
    assert y.start.dtype == numpy.dtype("datetime64[ns]")
    assert y.rate == float(shown["sample rate"])
    assert (y.count, y.mean, y.largest, y.smallest) == tuple(
        int(shown[k]) for k in ("sample count", "mean", "largest", "smallest"))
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


def test_samples_are_a_read_only_memmap(ydata):
    y = quorvale.read(ydata / "Ynoise")
    assert isinstance(y.samples, numpy.memmap)
    assert y.samples.offset == 160
    with pytest.raises(ValueError):
        y.samples[0] = 1
    empty = quorvale.read(ydata / "Ynone")
    assert len(empty.samples) == 0 and not empty.samples.flags.writeable


def put(offset, fmt, value):
    def damage(data):
        struct.pack_into(fmt, data, offset, value)
        return data
    return damage


# name -> (damage to a finished Y file's bytes, expected error type, words of the message)
DAMAGES = {
    "tag signature": (put(16, "<2s", b"XX"), quorvale.YFileError, "no tag at offset 16"),
    "no leading tag": (put(2, "<H", 5), quorvale.YFileError, "leading tag"),
    "tag runs past the end": (put(20, "<I", 0xFFFFFF00), quorvale.YFileError,
                              "announces 4294967040 bytes"),
    "cut before the data tag": (lambda d: d[:144], quorvale.YFileError, "without a data tag"),
    "empty": (lambda d: d[:0], quorvale.YFileError, "without a data tag"),
    "cut inside the samples": (lambda d: d[:-4], quorvale.YFileError, "bytes of samples"),
    "bytes appended": (lambda d: d + b"\0" * 8, quorvale.YFileError, "bytes of samples"),
    "data tag length": (put(148, "<I", 4), quorvale.YFileError, "data tag announces 4 bytes"),
    "sample count": (put(64, "<I", 19999), quorvale.YFileError, "19999 samples"),
    "leading tag's size": (put(8, "<I", 12), quorvale.YFileError, "says 12 bytes follow"),
    "not int32 samples": (put(112, "<I", 1), quorvale.YFileError, "encoding 1"),
    "unfinished: leading tag": (put(8, "<I", 0), quorvale.UnfinishedYFileError,
                                "never completed"),
    "unfinished: file type": (put(80, "<6s", b"XFILE\0"), quorvale.UnfinishedYFileError,
                              "'XFILE'"),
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


def test_unfinished_file_from_a_failed_conversion(tools, tmp_path):
    """A cut X-file leaves an unfinished Y file: refused, or read as far as it
    was written when asked for."""
    xdir = tmp_path / "xdata"
    xdir.mkdir()
    tools.run("xgen", "--samples", "100000", xdir / "Xwhole")
    (xdir / "Xcut").write_bytes((xdir / "Xwhole").read_bytes()[:160 + 3 * 4096 + 100])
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
