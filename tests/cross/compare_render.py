#!/usr/bin/env python3
"""Compares dense renders (raw little-endian float32) of other platforms with
a reference one: samples that differ, the largest absolute difference and
the largest difference in units in the last place.
usage: compare_render.py REFERENCE.f32 NAME=OTHER.f32..."""
import struct
import sys


def floats(path):
    data = open(path, "rb").read()
    return struct.unpack("<%df" % (len(data) // 4), data)


def ordered(f):
    # Maps a float to an integer whose distance counts representable floats.
    i = struct.unpack("<i", struct.pack("<f", f))[0]
    return i if i >= 0 else -(i & 0x7FFFFFFF)


def main():
    ref = floats(sys.argv[1])
    print("%-22s %10s %10s %12s %8s" % ("target", "samples", "differ", "max |diff|", "max ulp"))
    for arg in sys.argv[2:]:
        name, path = arg.split("=", 1)
        other = floats(path)
        if len(other) != len(ref):
            print("%-22s length %d, reference %d" % (name, len(other), len(ref)))
            continue
        differ = 0
        max_abs = 0.0
        max_ulp = 0
        for a, b in zip(ref, other):
            if a != b:
                differ += 1
                max_abs = max(max_abs, abs(a - b))
                max_ulp = max(max_ulp, abs(ordered(a) - ordered(b)))
        print("%-22s %10d %10d %12.3g %8d" % (name, len(ref), differ, max_abs, max_ulp))


if __name__ == "__main__":
    main()
