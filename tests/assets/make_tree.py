#!/usr/bin/env python3
"""Writes a folder of several hundred files for the asset-table tests: nested folders,
names with non-ASCII letters, blanks, dots and quotes, an empty file, a large
incompressible file and a large very compressible one. The contents are deterministic.
Usage: make_tree.py <folder>; the folder is emptied first.
"""
import os
import random
import shutil
import sys


def main(argv):
    root = argv[1]
    if os.path.isdir(root):
        shutil.rmtree(root)
    os.makedirs(root)
    rng = random.Random(20261215)
    files = {}
    for i in range(360):
        folder = f"d{i % 7}/s{i % 3}" if i % 5 else f"d{i % 7}"
        files[f"{folder}/file{i}.txt"] = f"dosya {i}\n".encode() * (1 + i % 40)
    for i, name in enumerate(["çiçek.html", "ağaç/ünlü şarkı.css", "Büyük Harf.JS", "a b/c d.txt",
                              "nokta.in.ad.json", "tırnak\"ve'işaret.txt", "sıra/1/2/3/4/5/6/derin.txt",
                              "index.html", "INDEX.HTML", "Index.html", "ağaç2026.txt", "ters\\eğik.txt",
                              "soru??=.txt", "yüzde%20boşluk.txt"]):
        files[name] = f"özel {i}: {name}\n".encode()
    files["bos.txt"] = b""
    files["rastgele.bin"] = bytes(rng.getrandbits(8) for _ in range(70000))
    files["tekrar.txt"] = b"Orrinby Kelvatch " * 20000
    for path, data in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
