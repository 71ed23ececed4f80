# SPDX-License-Identifier: Apache-2.0
"""quorvale.read on Y files with random damage: it returns a file whose
samples lie inside the file, or raises its own YFileError; nothing else."""

import random
import struct

import numpy
import pytest

import quorvale

SEED = 20261213
MUTATIONS = 400

# Offsets of the fields a mutation aims at: the tags' type, length and aux,
# the header record's count, rate and file type, the data-format record.
FIELDS = [2, 4, 8, 18, 20, 24, 64, 52, 80, 98, 100, 104, 112, 124, 146, 148, 152]
VALUES = [0, 1, 4, 5, 6, 7, 23, 64, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF0]


@pytest.fixture(scope="module")
def originals(tools, tmp_path_factory):
    """A finished Y file, one without samples and one that is unfinished."""
    root = tmp_path_factory.mktemp("mutations")
    (root / "xdata").mkdir()
    tools.run("xgen", "--samples", "300", "--rate", "20", root / "xdata" / "Xsome")
    tools.run("xgen", "--samples", "0", root / "xdata" / "Xnone")
    tools.convert(root / "xdata", root / "ydata")
    some = (root / "ydata" / "Ysome").read_bytes()
    unfinished = bytearray(some[:-100])
    struct.pack_into("<I", unfinished, 8, 0)
    return [some, (root / "ydata" / "Ynone").read_bytes(), bytes(unfinished)]


def mutate(rng, data):
    data = bytearray(data)
    for _ in range(rng.randint(1, 3)):
        kind = rng.randrange(6)
        if kind == 0 and data:  # a flipped bit anywhere, mostly in the head
            at = rng.randrange(min(len(data), 176) if rng.random() < 0.8 else len(data))
            data[at] ^= 1 << rng.randrange(8)
        elif kind == 1:  # a 32-bit field set to a telling value
            at = rng.choice(FIELDS)
            if at + 4 <= len(data):
                struct.pack_into("<I", data, at, rng.choice(VALUES))
        elif kind == 2:  # cut anywhere
            del data[rng.randrange(len(data) + 1) :]
        elif kind == 3:  # bytes appended
            data += bytes(rng.randrange(256) for _ in range(rng.randrange(1, 40)))
        elif kind == 4 and len(data) >= 32:  # a stretch of random bytes
            at = rng.randrange(len(data) - 16)
            data[at : at + 16] = bytes(rng.randrange(256) for _ in range(16))
        elif kind == 5:  # a tag repeated or moved: the head reordered
            at = 16 * rng.randrange(1, 10)
            data[at:at] = data[16:32]
    return bytes(data)


def test_random_damage_gives_a_readable_file_or_a_yfileerror(originals, tmp_path):
    rng = random.Random(SEED)
    path = tmp_path / "Ymutant"
    outcomes = {"read": 0, "refused": 0}
    for i in range(MUTATIONS):
        data = mutate(rng, rng.choice(originals))
        path.write_bytes(data)
        for allow in (False, True):
            try:
                y = quorvale.read(path, allow_unfinished=allow)
            except quorvale.YFileError:
                outcomes["refused"] += 1
                continue
            except Exception as error:  # pragma: no cover - the failure being looked for
                raise AssertionError(
                    f"mutation {i} (allow_unfinished={allow}): " f"{type(error).__name__}: {error}"
                ) from error
            outcomes["read"] += 1
            with y:
                # The samples are the file's bytes from the data tag on, never beyond.
                assert y.offset + 4 * y.npts <= len(data), f"mutation {i}"
                expected = numpy.frombuffer(data, "<i4", y.npts, y.offset) if y.npts else []
                numpy.testing.assert_array_equal(y.samples, expected)
                assert y.finished or allow
                y.stats, repr(y)
                try:
                    y.endtime
                except quorvale.YFileError as error:  # refused, never wrapped to 1677
                    assert "lies past 2262" in str(error), f"mutation {i}"
    # Both outcomes occur, so the mutations neither all break nor all spare the files.
    assert outcomes["read"] > 20 and outcomes["refused"] > 200, outcomes
