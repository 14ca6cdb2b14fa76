#!/usr/bin/env python3
"""Builds the seed folders for the fuzz targets from the Spin corpus.

usage: make_seeds.py CORPUS_DIR OUT_DIR

OUT_DIR/top gets a sample of corpus sources as saved (any encoding); OUT_DIR/tree gets
two-object inputs in fuzz_tree's layout (option byte, top, separator, child) in UTF-8.
The corpus itself is only read.
"""
import os
import random
import sys

SEPARATOR = b"\n#CHILD\n"
MAX_BYTES = 24 * 1024   # big files slow every mutation down without adding much
SAMPLE = 300


def decode(raw):
    if raw.startswith(b"\xff\xfe"):
        return raw[2:].decode("utf-16-le", "replace")
    if raw.startswith(b"\xfe\xff"):
        return raw[2:].decode("utf-16-be", "replace")
    if raw.startswith(b"\xef\xbb\xbf"):
        raw = raw[3:]
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("latin-1")


def main():
    corpus, out = sys.argv[1], sys.argv[2]
    files = []
    for root, _, names in os.walk(corpus):
        for name in names:
            if name.lower().endswith(".spin"):
                path = os.path.join(root, name)
                if os.path.getsize(path) <= MAX_BYTES:
                    files.append(path)
    files.sort()
    rng = random.Random(1)
    sample = rng.sample(files, min(SAMPLE, len(files)))
    os.makedirs(os.path.join(out, "top"), exist_ok=True)
    os.makedirs(os.path.join(out, "tree"), exist_ok=True)
    for i, path in enumerate(sample):
        with open(path, "rb") as f:
            raw = f.read()
        with open(os.path.join(out, "top", "seed%04d" % i), "wb") as f:
            f.write(raw)
        text = decode(raw).encode("utf-8")
        option = bytes([rng.randrange(256) & 0xC0 | rng.choice([0, 0, 0x01, 0x02, 0x20, 0x3F])])
        if i % 2:
            # The corpus file as the child of a small top that calls into it.
            top = b'OBJ\n  c : "Child"\nPUB main\n  c.start\n'
            seed = option + top + SEPARATOR + text
        else:
            seed = option + text
        with open(os.path.join(out, "tree", "seed%04d" % i), "wb") as f:
            f.write(seed)
    # Hand-made shapes the sample may not hold: a circle, a missing child, PASM in DAT.
    extra = {
        "circle": b'\0OBJ\n  c : "Child"\nPUB main\n' + SEPARATOR + b'OBJ\n  t : "Top"\nPUB x\n',
        "self": b'\0OBJ\n  c : "Child"\nPUB main\n' + SEPARATOR + b'OBJ\n  c : "Child"\nPUB x\n',
        "missing": b'\0OBJ\n  c : "Nothing"\nPUB main\n',
        "array": b'\x01OBJ\n  c[4] : "Child"\nPUB main | i\n  repeat i from 0 to 3\n    c[i].go(i)\n'
                 + SEPARATOR + b'VAR\n  long v\nPUB go(n)\n  v := n\n  return @v\n',
        "pasm": b'\x40CON\n  _clkmode = xtal1 + pll16x\n  _xinfreq = 5_000_000\nPUB main\n  cognew(@entry, 0)\n'
                b'DAT\n        org 0\nentry   mov t, #1\n        shl t, #16\n:loop   djnz t, #:loop\n'
                b'        jmp #entry\nt       res 1\n        fit\n',
    }
    for name, data in extra.items():
        with open(os.path.join(out, "tree", name), "wb") as f:
            f.write(data)
    print("seeds: %d top, %d tree" % (len(sample), len(sample) + len(extra)))


if __name__ == "__main__":
    main()
