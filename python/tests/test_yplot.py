"""yplot: the min/max reduction, the picture it writes, and its command line."""

import os
import subprocess
import sys

import numpy
import pytest

import quorvale
from quorvale import yplot

BLUE = numpy.array([0x1F, 0x77, 0xB4])  # Matplotlib's first colour, the traces'


@pytest.mark.parametrize("n, columns, chunk", [
    (1000, 10, 1 << 20),   # columns divide the samples
    (1003, 10, 1 << 20),   # a shorter last column
    (1003, 10, 250),       # several chunks, the last one partial
    (7, 10, 3),            # fewer samples than columns
    (100000, 1, 1000),     # one column over many chunks
    (1, 5, 1),
])
def test_column_extremes_match_a_plain_loop(n, columns, chunk):
    rng = numpy.random.default_rng(n)
    samples = rng.integers(-2**31, 2**31, n, dtype=numpy.int64).astype("<i4")
    first, smallest, largest = yplot.column_extremes(samples, columns, chunk)
    per = -(-n // columns)
    starts = list(range(0, n, per))
    assert len(starts) <= columns
    assert list(first) == starts
    assert list(smallest) == [samples[s:s + per].min() for s in starts]
    assert list(largest) == [samples[s:s + per].max() for s in starts]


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
    tools.run("xgen", "--from-raw", raw, "--station", "SPIKE", "--rate", "100",
              root / "xdata" / "Xspiky")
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
    assert cols[-1] - cols[0] > 850 and rows[-1] - rows[0] > 150
    # The noise is a thin band in the middle; above and below it only the two
    # spikes are drawn, each a stroke of one to three pixel columns (the line
    # from a column to the next is steep), where their samples lie.
    upper = numpy.nonzero(blue[rows[0]:rows[0] + 40].any(axis=0))[0]
    lower = numpy.nonzero(blue[rows[-1] - 40:rows[-1] + 1].any(axis=0))[0]
    assert len(upper) <= 3 and len(lower) <= 3
    span = cols[-1] - cols[0]
    assert abs((upper[0] - cols[0]) / span - 0.2) < 0.01
    assert abs((lower[0] - cols[0]) / span - 0.7) < 0.01


def test_one_panel_per_file(spiky, tools, tmp_path):
    tools.run("xgen", "--samples", "500", tmp_path / "Xshort")
    tools.convert(tmp_path, tmp_path / "ydata")
    out = tmp_path / "two.png"
    assert yplot.main([str(spiky), str(tmp_path / "ydata" / "Yshort"), "-o", str(out),
                       "--width", "800", "--panel-height", "250"]) == 0
    blue = blue_pixels(out)
    assert blue.shape == (500, 800)
    # Both panels hold a trace: blue in the top half and in the bottom half.
    assert blue[:250].sum() > 1000 and blue[250:].sum() > 200


def run_yplot(*args):
    return subprocess.run([sys.executable, "-m", "quorvale.yplot", *map(str, args)],
                          capture_output=True, text=True)


def test_command_line(spiky, tmp_path):
    version = run_yplot("--version")
    assert version.returncode == 0 and version.stdout.strip() == (
        f"yplot (quorvale) {quorvale.__version__}")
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


def test_unfinished_needs_force(spiky, tmp_path):
    data = bytearray(spiky.read_bytes())
    data[8:12] = bytes(4)  # the leading tag as written before the conversion ended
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


def test_column_extremes_read_the_file_like_the_array(spiky):
    with quorvale.read(spiky) as y:
        for chunk in (1 << 24, 9999):
            from_file = yplot.column_extremes(y.samples, 977, chunk, source=(y.path, y.offset))
            from_array = yplot.column_extremes(numpy.array(y.samples), 977, chunk)
            for got, want in zip(from_file, from_array):
                numpy.testing.assert_array_equal(got, want)
