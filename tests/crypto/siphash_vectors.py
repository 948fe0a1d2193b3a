#!/usr/bin/env python3
"""Independent SipHash reference for the tests: any number of compression and
finalisation rounds, 64- or 128-bit output, written from the algorithm's description.

Prints one line per vector: "<c>-<d> <bits> <k0> <k1> <message hex> <digest hex>",
k0 and k1 as 16 hex digits, the digest as its bytes in output order (little-endian words).
"""
import sys

MASK = (1 << 64) - 1


def rotl(x, b):
    return ((x << b) | (x >> (64 - b))) & MASK


def sipround(v):
    v0, v1, v2, v3 = v
    v0 = (v0 + v1) & MASK; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32)
    v2 = (v2 + v3) & MASK; v3 = rotl(v3, 16); v3 ^= v2
    v0 = (v0 + v3) & MASK; v3 = rotl(v3, 21); v3 ^= v0
    v2 = (v2 + v1) & MASK; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32)
    return [v0, v1, v2, v3]


def siphash(c, d, bits, k0, k1, msg):
    v = [k0 ^ 0x736F6D6570736575, k1 ^ 0x646F72616E646F6D,
         k0 ^ 0x6C7967656E657261, k1 ^ 0x7465646279746573]
    if bits == 128:
        v[1] ^= 0xEE
    tail = len(msg) % 8
    padded = bytes(msg) + bytes(7 - tail) + bytes([len(msg) & 0xFF])
    for i in range(0, len(padded), 8):
        m = int.from_bytes(padded[i:i + 8], "little")
        v[3] ^= m
        for _ in range(c):
            v = sipround(v)
        v[0] ^= m
    v[2] ^= 0xEE if bits == 128 else 0xFF
    for _ in range(d):
        v = sipround(v)
    out = (v[0] ^ v[1] ^ v[2] ^ v[3]).to_bytes(8, "little")
    if bits == 128:
        v[1] ^= 0xDD
        for _ in range(d):
            v = sipround(v)
        out += (v[0] ^ v[1] ^ v[2] ^ v[3]).to_bytes(8, "little")
    return out


def emit(c, d, bits, k0, k1, msg):
    print(f"{c}-{d} {bits} {k0:016x} {k1:016x} {bytes(msg).hex() or '-'} {siphash(c, d, bits, k0, k1, msg).hex()}")


def main():
    seq_k0 = int.from_bytes(bytes(range(0, 8)), "little")
    seq_k1 = int.from_bytes(bytes(range(8, 16)), "little")
    table_key = 0xE207DE9EB6020399
    # Published SipHash-2-4 vectors (key 00..0f, message 00..n-1) let the test check
    # this script itself before trusting its 1-3 output.
    for n in (0, 15, 63):
        emit(2, 4, 64, seq_k0, seq_k1, range(n))
    emit(2, 4, 128, seq_k0, seq_k1, b"")
    for n in range(0, 65):
        emit(1, 3, 128, seq_k0, seq_k1, range(n))
    texts = ["", "/", "/index.html", "index.html", "/INDEX.HTML", "/a/b/c.js",
             "/çok/uzun/bir/yol/adı/ile/dosya-ğüşiöç.css", "x" * 200]
    for t in texts:
        emit(1, 3, 128, 0, table_key, t.encode("utf-8"))
    for k1 in (0, 1, MASK, 0x0123456789ABCDEF):
        emit(1, 3, 128, 0, k1, b"/index.html")
        emit(1, 3, 128, MASK, k1, b"abcdefgh")
    return 0


if __name__ == "__main__":
    sys.exit(main())
