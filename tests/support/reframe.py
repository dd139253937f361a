#!/usr/bin/env python3
"""Writes a SimH tape image over again in the TPC and AWS framings.

   reframe.py SIMH.tap TPC.tap AWS.tap     (either output may be "-": not written)

TPC: a 2-byte length before each record, the data padded to an even
length, a length of 0 for a tape mark. AWS: a 6-byte header before each
block (its length, the previous block's length, flags: 0xA0 a whole
record, 0x40 a tape mark), no padding.
"""
import struct
import sys

data = open(sys.argv[1], "rb").read()
tpc, aws = bytearray(), bytearray()
at, previous = 0, 0
while at < len(data):
    (n,) = struct.unpack_from("<I", data, at)
    assert n < 0xFFFF, "a record too long for a 2-byte length"
    body = data[at + 4:at + 4 + n]
    tpc += struct.pack("<H", n) + body + b"\0" * (n & 1)
    aws += struct.pack("<HHH", n, previous, 0x40 if n == 0 else 0xA0) + body
    previous = n
    at += 4 if n == 0 else 8 + n + (n & 1)
for path, image in ((sys.argv[2], tpc), (sys.argv[3], aws)):
    if path != "-":
        open(path, "wb").write(image)
