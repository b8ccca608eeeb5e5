#!/usr/bin/env python3
"""Independent run-length codec for the icon set's byte format.

Written from the format table and the compression rules, not from the C++.

Records follow each other until the data ends:
  control 0x00-0x3F: control + 1 literal bytes follow (1 to 64)
  control 0x40-0x7F: one byte follows, output (control & 0x3F) + 3 times (3 to 66)
  control 0x80-0xFF: four bytes follow, output (control & 0x7F) + 2 times (2 to 129)

Compression walks the input with a pending literal run:
  1. n >= 8 and bytes 0-3 equal bytes 4-7: a group run; it starts at two
     groups and takes each further group equal to the one before it while
     at least one byte of input follows that group;
  2. else n >= 3 and bytes 0, 1, 2 equal: a byte run (3 when n is 3, else
     every leading byte equal to the first);
  3. else the byte joins the pending literal run.
Runs are split into records of at most 129 groups or 66 bytes; a leftover
too short for a run record (one group, one or two bytes) becomes literal
bytes of the next pending run. Literals go out in records of at most 64
bytes before each run record and at the end.

Usage:
  rle_codec.py compress IN OUT [IN OUT ...]
  rle_codec.py decompress IN OUT [IN OUT ...]   whole records only; a record
                                                cut off by the end is dropped
  rle_codec.py check IN [IN ...]                every record whole, none
                                                running past the end
"""
import sys


def records(data):
    """Yields (offset, control, payload, output) for every whole record and
    stops at a record cut off by the end."""
    i = 0
    while i < len(data):
        control = data[i]
        if control <= 0x3F:
            size = control + 1
            payload = data[i + 1:i + 1 + size]
            if len(payload) < size:
                return
            out = bytes(payload)
        elif control <= 0x7F:
            payload = data[i + 1:i + 2]
            if len(payload) < 1:
                return
            out = bytes(payload) * ((control & 0x3F) + 3)
        else:
            payload = data[i + 1:i + 5]
            if len(payload) < 4:
                return
            out = bytes(payload) * ((control & 0x7F) + 2)
        yield i, control, payload, out
        i += 1 + len(payload)


def decompress(data):
    return b"".join(out for _, _, _, out in records(data))


def check(data):
    """None when the data is a whole sequence of records, else the offset
    of the record cut off by the end."""
    end = 0
    for offset, _, payload, _ in records(data):
        end = offset + 1 + len(payload)
    return None if end == len(data) else end


def compress(data):
    out = bytearray()
    pending = bytearray()

    def flush():
        for k in range(0, len(pending), 64):
            part = pending[k:k + 64]
            out.append(len(part) - 1)
            out.extend(part)
        pending.clear()

    i = 0
    n = len(data)
    while i < n:
        left = n - i
        if left >= 8 and data[i:i + 4] == data[i + 4:i + 8]:
            flush()
            group = data[i:i + 4]
            groups = 2
            while True:
                start = i + 4 * groups
                # The group must be whole and followed by at least one byte.
                if start + 4 >= n or data[start:start + 4] != group:
                    break
                groups += 1
            left_over = groups
            while left_over >= 2:
                take = min(left_over, 129)
                out.append(0x80 | (take - 2))
                out.extend(group)
                left_over -= take
            pending.extend(group * left_over)
            i += 4 * groups
        elif left >= 3 and data[i] == data[i + 1] == data[i + 2]:
            flush()
            run = 3
            if left > 3:
                while run < left and data[i + run] == data[i]:
                    run += 1
            left_over = run
            while left_over >= 3:
                take = min(left_over, 66)
                out.append(0x40 | (take - 3))
                out.append(data[i])
                left_over -= take
            pending.extend(bytes([data[i]]) * left_over)
            i += run
        else:
            pending.append(data[i])
            i += 1
    flush()
    return bytes(out)


def main(argv):
    if len(argv) < 3:
        raise SystemExit(__doc__)
    command, files = argv[1], argv[2:]
    if command in ("compress", "decompress"):
        if len(files) % 2:
            raise SystemExit("files come in pairs")
        codec = compress if command == "compress" else decompress
        for source, target in zip(files[0::2], files[1::2]):
            with open(source, "rb") as f:
                result = codec(f.read())
            with open(target, "wb") as f:
                f.write(result)
    elif command == "check":
        bad = 0
        for path in files:
            with open(path, "rb") as f:
                cut = check(f.read())
            if cut is not None:
                print("%s: record at offset %d runs past the end" % (path, cut))
                bad += 1
        if bad:
            raise SystemExit(1)
    else:
        raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)
