#!/usr/bin/env python3
"""Writes library files in the packed and binary forms with Python's zlib,
independently of the C++ writers, for the database tests.

  make_library.py pack SRC DST        text SRC + one zero byte in a 'TACD' container
  make_library.py scramble SRC DST    every byte of SRC exclusive-or 0xE3
  make_library.py binary FORM DST REC...
      REC is name|text|tags; each record is b'TREC', int32 1 (little-endian),
      then name, text and tags, each ending with a zero byte.
      FORM: packed     'TACD' container around b'TABN' and the records
            plain      b'TABN' and the records, not packed
            reversed   b'NBAT' and the records, not packed
            containers one 'TACD' container per record, each around b'TABN'
                       and that record
"""
import struct
import sys
import zlib


def container(payload):
    # Magic, unpacked size, packed size (int32 little-endian), zlib stream.
    stream = zlib.compress(payload)
    return b'TACD' + struct.pack('<ii', len(payload), len(stream)) + stream


def record(plan):
    name, text, tags = (plan.split('|') + ['', ''])[:3]
    return (b'TREC' + struct.pack('<i', 1) + name.encode() + b'\0' + text.encode() + b'\0' +
            tags.encode() + b'\0')


def main(argv):
    command = argv[1]
    if command == 'pack':
        with open(argv[2], 'rb') as f:
            data = f.read()
        out = container(data + b'\0')
        target = argv[3]
    elif command == 'scramble':
        with open(argv[2], 'rb') as f:
            out = bytes(b ^ 0xE3 for b in f.read())
        target = argv[3]
    elif command == 'binary':
        form, target = argv[2], argv[3]
        records = [record(r) for r in argv[4:]]
        if form == 'packed':
            out = container(b'TABN' + b''.join(records))
        elif form == 'plain':
            out = b'TABN' + b''.join(records)
        elif form == 'reversed':
            out = b'NBAT' + b''.join(records)
        elif form == 'containers':
            out = b''.join(container(b'TABN' + r) for r in records)
        else:
            raise SystemExit('unknown form ' + form)
    else:
        raise SystemExit('unknown command ' + command)
    with open(target, 'wb') as f:
        f.write(out)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
