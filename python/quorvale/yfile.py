# SPDX-License-Identifier: Apache-2.0
"""Reading quorvale's Y files: the header record and the samples.

A Y file is a tagged file: a leading tag, the 64-byte header record behind a
type-5 tag, the 32-byte data-format record behind a type-6 tag, and the
samples (little-endian int32) behind a type-7 data tag, from byte 160 in every
file quorvale writes. docs/formats.md describes the layout byte for byte.
"""

from __future__ import annotations

import dataclasses
import math
import mmap
import os
import stat
import struct

import numpy

TAG_SIZE = 16
TAG_SIGNATURE = b"TG"
TAG_LEADING = 0
TAG_HEADER_RECORD = 5
TAG_DATA_FORMAT = 6
TAG_SAMPLES = 7
TAG_XBLOCKS = 23
HEADER_RECORD_SIZE = 64
DATA_FORMAT_SIZE = 32
ENCODING_INT32 = 2

_TAG = struct.Struct("<2sHIII")
_HEADER_RECORD = struct.Struct("<2s5s2s3sqdIIiii6sH8s")
_DATA_FORMAT = struct.Struct("<I12sc15s")

# A file with more tags than this before its data tag is not a Y file; the
# walk stops there instead of reading a hostile file tag by tag.
_MAX_TAGS = 10000

_INT64_MAX = 2**63 - 1
# The last time datetime64[ns] (and a Y file's int64 start time) holds.
LAST_TIME = numpy.datetime64(_INT64_MAX, "ns")


class YFileError(ValueError):
    """The file is not a Y file that can be read: its tags are broken, a
    record is missing, or its size disagrees with its data tag."""


class UnfinishedYFileError(YFileError):
    """The Y file's conversion did not finish (leading tag's aux 0 or a file
    type other than "YFILE"); its samples may stop short."""


class YFile:
    """One Y file: the fields of its header record and its samples.

    `samples` is a read-only array of little-endian int32 on a memory map of
    the file (an empty read-only array for a file without samples): nothing is
    read until it is used, so a file of any size can be opened. `close()`, or
    leaving a `with` block, releases the map; the samples are gone after it.

    The ObsPy names stand beside the file's own: `starttime` (`start`),
    `sampling_rate` (`rate`), `delta`, `npts` (the samples read), `endtime`
    (the last sample's time), `data` (`samples`) and `stats`, a dict from
    which ObsPy builds a trace: `Trace(data=y.data, header=y.stats)`.
    """

    def __init__(
        self,
        *,
        path: str,
        network: str,
        station: str,
        location: str,
        channel: str,
        start: numpy.datetime64,
        rate: float,
        count: int,
        mean: int,
        largest: int,
        smallest: int,
        finished: bool,
        blocks: int,
        offset: int,
        samples: numpy.ndarray,
        mapping: mmap.mmap | None = None,
    ):
        self.path = path
        self.network = network
        self.station = station
        self.location = location
        self.channel = channel
        self.start = start  # time of the first sample, UTC, datetime64[ns]
        self.rate = rate  # samples per second
        self.count = count  # sample count of the header record
        self.mean = mean
        self.largest = largest
        self.smallest = smallest
        self.finished = finished
        self.blocks = blocks  # number of XBlocks the samples came from (the data tag's aux)
        self.offset = offset  # byte offset of the first sample in the file
        self._samples = samples
        self._mapping = mapping

    def __repr__(self) -> str:
        state = "closed" if self._samples is None else f"{self.npts} samples"
        return f"<YFile {self.path!r} {self.code} {self.start} {self.rate:g} Hz, {state}>"

    @property
    def samples(self) -> numpy.ndarray:
        if self._samples is None:
            raise ValueError(f"{self.path}: the Y file is closed")
        return self._samples

    def close(self) -> None:
        """Releases the memory map of the samples. Raises BufferError, and
        keeps the file open, while arrays taken from `samples` (slices,
        views) are still alive: copy what must outlive the file."""
        if self._mapping is None:
            self._samples = None
            return
        samples, self._samples = self._samples, None
        del samples
        try:
            self._mapping.close()
        except BufferError:
            self._samples = numpy.frombuffer(
                self._mapping, dtype="<i4", count=self._npts_mapped, offset=self.offset
            )
            raise BufferError(
                f"{self.path}: arrays of its samples are still in use; copy "
                "what you keep and delete the rest before close()"
            ) from None
        self._mapping = None

    def __enter__(self) -> "YFile":
        return self

    def __exit__(self, *_) -> None:
        self.close()

    @property
    def _npts_mapped(self) -> int:
        return (len(self._mapping) - self.offset) // 4 if self._mapping is not None else 0

    @property
    def code(self) -> str:
        """NET.STA.LOC.CHA, the usual name of a trace."""
        return f"{self.network}.{self.station}.{self.location}.{self.channel}"

    # ObsPy's names for the same fields.
    starttime = property(lambda self: self.start, doc="the first sample's time (datetime64[ns])")
    sampling_rate = property(lambda self: self.rate, doc="samples per second")
    data = property(lambda self: self.samples, doc="the samples")

    @property
    def npts(self) -> int:
        """The number of samples read (less than `count` in an unfinished file)."""
        return len(self.samples)

    @property
    def delta(self) -> float:
        """Seconds between samples (0.0 where the rate gives none, as in ObsPy)."""
        return 1.0 / self.rate if self.rate > 0.0 and math.isfinite(self.rate) else 0.0

    @property
    def endtime(self) -> numpy.datetime64:
        """The last sample's time; the start time for a trace without samples
        or without a usable rate. Raises YFileError when it lies past
        LAST_TIME (2262), which datetime64[ns] cannot hold."""
        if self.npts == 0 or self.delta == 0.0:
            return self.start
        return self.times(self.npts - 1)[0]

    @property
    def stats(self) -> dict:
        """The header as ObsPy's Stats takes it: network, station, location,
        channel, starttime (ISO 8601 UTC to the nanosecond, which UTCDateTime
        parses), sampling_rate, delta and npts. There is no endtime: ObsPy
        computes it and refuses it as input."""
        return {
            "network": self.network,
            "station": self.station,
            "location": self.location,
            "channel": self.channel,
            "starttime": numpy.datetime_as_string(self.start, unit="ns") + "Z",
            "sampling_rate": self.rate,
            "delta": self.delta,
            "npts": self.npts,
        }

    def times(self, start: int = 0, stop: int | None = None) -> numpy.ndarray:
        """The UTC times (datetime64[ns]) of samples start..stop-1 (all by
        default): the first sample's time plus index / rate seconds, rounded
        to the nanosecond, as ydump --time gives them.

        Raises ValueError when the sample rate is not a positive finite number,
        and YFileError (a ValueError too) when a time lies past LAST_TIME (2262),
        which datetime64[ns] cannot hold.
        """
        if not (self.rate > 0.0 and math.isfinite(self.rate)):
            raise ValueError(f"{self.path}: sample rate {self.rate!r} gives no sample times")
        length = len(self.samples)
        stop = length if stop is None else min(max(stop, 0), length)
        start = min(max(start, 0), stop)
        index = numpy.arange(start, stop, dtype=numpy.int64)
        try:
            return sample_times(self.start, self.rate, index)
        except OverflowError as error:
            raise YFileError(f"{self.path}: {error}") from None


def sample_times(first: numpy.datetime64, rate: float, index: numpy.ndarray) -> numpy.ndarray:
    """Times (datetime64[ns]) of the samples at `index` for a trace that starts
    at `first` with `rate` samples per second. The offset index / rate * 1e9 is
    rounded half away from zero, as ydump rounds it.

    Raises OverflowError when a time lies past LAST_TIME (2262), which
    datetime64[ns] cannot hold, rather than give a time that wraps to 1677."""
    index = numpy.asarray(index, dtype=numpy.int64)
    ns, past = _sample_ns(first, rate, index)
    if past.any():
        raise OverflowError(
            f"the time of sample index {index[past].min()} lies past "
            f"{numpy.datetime_as_string(LAST_TIME)}Z, the last time datetime64[ns] holds"
        )
    return ns.astype("datetime64[ns]")


def _sample_ns(first: numpy.datetime64, rate: float, index: numpy.ndarray):
    """The times of sample_times as int64 nanoseconds, and a mask of those
    that lie past LAST_TIME, which count as LAST_TIME: the times never go back
    as the index rises, so a search over them stays right."""
    offset = numpy.asarray(index, dtype=numpy.float64) / rate * 1e9
    rounded = numpy.floor(offset)
    rounded += (offset - rounded) >= 0.5  # exact for offsets >= 0
    # From 2**63 on an offset leaves int64 whatever the start (NaN too);
    # below it the whole number converts exactly.
    past = ~(rounded < 2.0**63)
    steps = numpy.where(past, 0.0, rounded).astype(numpy.int64)
    base = int(numpy.datetime64(first, "ns").astype(numpy.int64))
    room = _INT64_MAX - base  # a Python int: no wrap
    if room < 2**63:
        past |= steps > room
    ns = numpy.where(past, _INT64_MAX, numpy.int64(base) + numpy.where(past, 0, steps))
    return ns.astype(numpy.int64), past


def _text(field: bytes) -> str:
    return field.split(b"\0", 1)[0].decode("ascii", errors="backslashreplace")


def read(path: str | os.PathLike, allow_unfinished: bool = False) -> YFile:
    """Reads the head of the Y file at `path` and maps its samples.

    Walks the tags from the start to the data tag (type 7) and checks them:
    a leading tag at offset 0, one header record and one data-format record
    for int32 samples, and a data part whose size is what the data tag, the
    header record's sample count and the leading tag say.

    Raises YFileError, naming the path and the reason, for a path that names
    a directory, a pipe, a device or a socket, and for a file that breaks any
    of these,
    UnfinishedYFileError for an unfinished file unless `allow_unfinished` is
    true (then the samples are the whole int32 values from the data tag to the
    end of the file, as written before the conversion stopped: fewer than
    `count`, or more than the data tag announces where a conversion stopped
    inside a block), and OSError when the file cannot be read.
    """
    path = os.fspath(path)
    status = os.stat(path)
    # A pipe would block the open below until something writes into it, and
    # a device has no size to check the tags against.
    if stat.S_ISDIR(status.st_mode):
        raise YFileError(f"{path}: a directory, not a Y file")
    if not stat.S_ISREG(status.st_mode):
        raise YFileError(f"{path}: not a regular file (a pipe, a device or a socket)")
    size = status.st_size
    with open(path, "rb") as f:
        head = _walk(path, f, size)
    leading, record, fmt, data_tag, data_offset = head

    (
        network,
        station,
        location,
        channel,
        start_ns,
        rate,
        _,
        count,
        mean,
        largest,
        smallest,
        file_type,
        _,
        _,
    ) = record
    encoding, _, byte_order, _ = fmt
    if encoding != ENCODING_INT32 or byte_order != b"I":
        raise YFileError(
            f"{path}: data-format record says encoding {encoding}, byte order "
            f"{byte_order!r}; a Y file holds int32 samples in order b'I'"
        )

    finished = leading.aux != 0 and file_type == b"YFILE\0"
    data_bytes = size - data_offset
    if not finished:
        if not allow_unfinished:
            why = (
                "its leading tag was never completed"
                if leading.aux == 0
                else f"its file type is {_text(file_type)!r}, not 'YFILE'"
            )
            raise UnfinishedYFileError(f"{path}: unfinished Y file: {why}")
        # Whatever was written: a conversion that stopped inside a block may
        # have written more samples than its data tag announces, or fewer.
        usable = data_bytes // 4
    else:
        if data_tag.length != 4 * count:
            raise YFileError(
                f"{path}: the data tag announces {data_tag.length} bytes, the "
                f"header record's {count} samples take {4 * count}"
            )
        if data_bytes != data_tag.length:
            raise YFileError(
                f"{path}: the file holds {data_bytes} bytes of samples, its data "
                f"tag announces {data_tag.length}"
            )
        if leading.aux != (size - TAG_SIZE) & 0xFFFFFFFF:
            raise YFileError(
                f"{path}: the leading tag says {leading.aux} bytes follow it, "
                f"the file has {size - TAG_SIZE}"
            )
        usable = count

    mapping = None
    if usable:
        with open(path, "rb") as f:
            try:
                mapping = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
            except ValueError:  # emptied since its size was taken
                raise YFileError(f"{path}: the file shrank to 0 bytes while read") from None
        if len(mapping) < data_offset + 4 * usable:
            mapped = len(mapping)
            mapping.close()
            raise YFileError(f"{path}: the file shrank to {mapped} bytes while read")
        samples = numpy.frombuffer(mapping, dtype="<i4", count=usable, offset=data_offset)
    else:
        samples = numpy.empty(0, dtype="<i4")
        samples.flags.writeable = False

    return YFile(
        path=path,
        network=_text(network),
        station=_text(station),
        location=_text(location),
        channel=_text(channel),
        start=numpy.datetime64(start_ns, "ns"),
        rate=rate,
        count=count,
        mean=mean,
        largest=largest,
        smallest=smallest,
        finished=finished,
        blocks=data_tag.aux,
        offset=data_offset,
        samples=samples,
        mapping=mapping,
    )


@dataclasses.dataclass(frozen=True)
class _Tag:
    offset: int
    type: int
    length: int
    aux: int


def _walk(path, f, size):
    """The leading tag, the decoded header and data-format records, the data
    tag and the offset of the samples; raises YFileError where the tags break."""
    tags = []
    record = fmt = None
    offset = 0
    while True:
        if len(tags) == _MAX_TAGS:
            raise YFileError(f"{path}: more than {_MAX_TAGS} tags before a data tag")
        if size - offset < TAG_SIZE:
            where = "the file ends" if offset == size else f"{size - offset} stray bytes follow"
            raise YFileError(f"{path}: {where} at offset {offset} without a data tag (type 7)")
        f.seek(offset)
        raw = _read(path, f, TAG_SIZE, offset)
        signature, ttype, length, aux, _ = _TAG.unpack(raw)
        if signature != TAG_SIGNATURE:
            raise YFileError(
                f"{path}: no tag at offset {offset}: the bytes there are "
                f"{signature.hex(' ').upper()}, not \"TG\""
            )
        tag = _Tag(offset, ttype, length, aux)
        if not tags and (ttype != TAG_LEADING or length != 0):
            raise YFileError(f"{path}: does not begin with a leading tag (type 0, length 0)")
        tags.append(tag)
        payload = offset + TAG_SIZE
        if ttype == TAG_XBLOCKS:
            raise YFileError(
                f"{path}: an X-file (type-23 tag at offset {offset}), not a Y "
                "file: convert it with quorvale first"
            )
        if ttype == TAG_SAMPLES:
            if record is None:
                raise YFileError(
                    f"{path}: no header record (a type-5 tag of 64 bytes) " "before the data tag"
                )
            if fmt is None:
                raise YFileError(
                    f"{path}: no data-format record (a type-6 tag of 32 bytes) "
                    "before the data tag"
                )
            return tags[0], record, fmt, tag, payload
        if length > size - payload:
            raise YFileError(
                f"{path}: the type-{ttype} tag at offset {offset} announces "
                f"{length} bytes, but only {size - payload} follow it"
            )
        if ttype == TAG_HEADER_RECORD and length == HEADER_RECORD_SIZE and record is None:
            record = _HEADER_RECORD.unpack(_read(path, f, HEADER_RECORD_SIZE, payload))
        elif ttype == TAG_DATA_FORMAT and length == DATA_FORMAT_SIZE and fmt is None:
            fmt = _DATA_FORMAT.unpack(_read(path, f, DATA_FORMAT_SIZE, payload))
        offset = payload + length


def _read(path, f, size, offset):
    """`size` bytes from the file's position `offset`; YFileError where the
    file ends before them (it was cut while read)."""
    raw = f.read(size)
    if len(raw) != size:
        raise YFileError(f"{path}: the file ends inside the {size} bytes at offset {offset}")
    return raw
