#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes a tree of COUNT files for the benchmarks: 1000 files per directory d0000,
d0001, ..., sizes spread evenly over MIN..MAX bytes, cut from one random block so that
making even gigabytes costs little more than writing them.

usage: make_tree.py DIR COUNT MIN_BYTES MAX_BYTES
"""
import os
import sys


def main() -> None:
    root, count, low, high = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    block = os.urandom(high + 4096)
    # Sizes in the golden-ratio sequence cover the range evenly for any count.
    span = high - low + 1
    for i in range(count):
        sub = os.path.join(root, "d%04d" % (i // 1000))
        if i % 1000 == 0:
            os.makedirs(sub, exist_ok=True)
        size = low + int((i * 0.6180339887498949) % 1.0 * span)
        start = i % 4096
        with open(os.path.join(sub, "f%07d" % i), "wb") as f:
            f.write(block[start:start + size])


if __name__ == "__main__":
    main()
