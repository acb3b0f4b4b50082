#!/usr/bin/env python3
"""Writes compressed value lists with a bit-writer of its own and zlib, and the values each one
must decode to (worked out here from the format's rules), as a C++ table; and the float32 bits
of every IEEE half as struct's 'e' widens it.

usage: make_codec_fixtures.py <streams.inc> <halves.bin>
"""
import struct
import sys
import zlib


class Bits:
    def __init__(self):
        self.value = 0
        self.n = 0

    def put(self, v, width):
        assert 0 <= v < (1 << width) or width == 0
        self.value |= v << self.n
        self.n += width
        return self

    def words(self):
        nwords = (self.n + 31) // 32
        return [(self.value >> (32 * i)) & 0xFFFFFFFF for i in range(nwords)]


def container(bits):
    raw = b"".join(struct.pack("<I", w) for w in bits.words())
    z = zlib.compress(raw, 6)
    padded = z + b"\0" * (-len(z) % 4)
    return [len(raw), len(z)] + list(struct.unpack("<%dI" % (len(padded) // 4), padded))


def put_list(b, values, width):
    b.put(len(values), 32)
    if values:
        b.put(width, 5)
        for v in values:
            b.put(v, width)


def rebuild(s, e, f, exp_length, fraction_length, exp_base, denormal):
    top = (1 << exp_length) - 1
    frac = f << (23 - fraction_length)
    sign = s << 31
    if e == top:
        return sign | 0x7F800000 | frac
    if e > 0:
        return sign | ((exp_base - 1 + e) << 23) | frac
    if frac and denormal:
        k = 0
        m = frac
        while not (m & 0x800000):
            m <<= 1
            k += 1
        if k >= exp_base:
            return sign | (frac << (exp_base - 1))
        return sign | ((exp_base - k) << 23) | (m & 0x7FFFFF)
    return sign | frac


def put_codebook(b, entries, exp_length, fraction_length, exp_base, denormal):
    b.put(len(entries), 32)
    if not entries:
        return []
    b.put(denormal, 1).put(exp_length - 1, 3).put(fraction_length - 1, 5).put(exp_base, 8)
    out = []
    for s, e, f in entries:
        b.put(s, 1).put(e, exp_length).put(f, fraction_length)
        out.append(rebuild(s, e, f, exp_length, fraction_length, exp_base, denormal))
    return out


def f32(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


CASES = []


def case(name, element_num, bits, expected):
    assert len(expected) == element_num
    CASES.append((name, element_num, container(bits), expected))


def main():
    # The worked example: exp_length 4, fraction_length 3, exp_base 120, (0, 5, 5) = 0.203125.
    b = Bits().put(0, 1).put(0, 1)
    cb = put_codebook(b, [(0, 5, 5), (1, 5, 5), (0, 0, 0), (1, 0, 0), (0, 14, 7)], 4, 3, 120, 0)
    assert cb[0] == f32(0.203125) and cb[1] == f32(-0.203125)
    case("codebook_only", 5, b, cb)

    # Table layout: value i = codebook[index[i]].
    b = Bits().put(0, 1).put(1, 1)
    index = [1, 0, 2, 2, 1, 0, 1]
    put_list(b, index, 2)
    cb = put_codebook(b, [(0, 3, 1), (1, 7, 0), (0, 1, 6)], 3, 3, 125, 0)
    case("index_list", len(index), b, [cb[i] for i in index])

    # Sparse layout: diff [0, 2] with codebook [a, b] and 5 values gives [a, 0, 0, b, 0].
    b = Bits().put(1, 1)
    put_list(b, [0, 2], 2)
    b.put(0, 1)
    cb = put_codebook(b, [(0, 4, 3), (1, 2, 1)], 3, 2, 126, 0)
    case("sparse", 5, b, [cb[0], 0, 0, cb[1], 0])

    # Sparse table layout.
    b = Bits().put(1, 1)
    diff = [3, 0, 1, 0]
    put_list(b, diff, 3)
    b.put(1, 1)
    idx = [1, 1, 0, 1]
    put_list(b, idx, 1)
    cb = put_codebook(b, [(0, 2, 0), (1, 3, 2)], 2, 2, 127, 0)
    exp = [0] * 12
    p = 0
    for d, i in zip(diff, idx):
        p += d + 1
        exp[p - 1] = cb[i]
    case("sparse_index", 12, b, exp)

    # diff_flag 1 with an empty diff list: all zeros, nothing else read.
    b = Bits().put(1, 1).put(0, 32)
    case("all_zero", 6, b, [0] * 6)

    # Width 0: every index is 0, only the 37 header bits of the list are used.
    b = Bits().put(0, 1).put(1, 1).put(4, 32).put(0, 5)
    cb = put_codebook(b, [(1, 6, 9)], 4, 4, 100, 0)
    case("width_zero", 4, b, cb * 4)

    # A 32-bit count starting at bit 31 of word 1 (bit 63 of the stream): diff_flag, a diff list
    # of 3 entries of 8 bits (bits 1..61), then codebook_element_flag at 62.
    b = Bits().put(1, 1)
    put_list(b, [0, 1, 2], 8)
    b.put(0, 1)
    assert b.n == 63
    cb = put_codebook(b, [(0, 9, 300), (1, 1, 1), (0, 14, 4095)], 4, 12, 110, 0)
    case("count_across_words", 6, b, [cb[0], 0, cb[1], 0, 0, cb[2]])

    # Exponent code 0: a signed zero in both settings, a float32 subnormal without the flag; with
    # the flag a normal number, or a subnormal once the shift count reaches exp_base.
    entries = [(0, 0, 0), (1, 0, 0), (0, 0, 5), (1, 0, 1)]
    b = Bits().put(0, 1).put(0, 1)
    cb0 = put_codebook(b, entries, 3, 4, 100, 0)
    assert cb0[2] == (5 << 19)
    case("code0_no_denormal", 4, b, cb0)
    b = Bits().put(0, 1).put(0, 1)
    cb1 = put_codebook(b, entries, 3, 4, 100, 1)
    assert cb1[0] == 0 and cb1[1] == 0x80000000 and (cb1[2] >> 23) == 100 - 2
    case("code0_denormal", 4, b, cb1)
    b = Bits().put(0, 1).put(0, 1)
    cb2 = put_codebook(b, [(0, 0, 1), (0, 0, 8), (1, 0, 2)], 3, 4, 3, 1)
    assert (cb2[0] >> 23) == 0 and (cb2[1] >> 23) == 2
    case("code0_denormal_subnormal", 3, b, cb2)

    # Top code: signed infinities, NaNs carrying the fraction; fraction_length 23 unshifted.
    b = Bits().put(0, 1).put(0, 1)
    cb = put_codebook(b, [(0, 31, 0), (1, 31, 0), (0, 31, 3), (1, 31, 0x400000), (0, 16, 0x12345)],
                      5, 23, 112, 0)
    assert cb[0] == 0x7F800000 and cb[1] == 0xFF800000 and cb[2] == 0x7F800003
    assert cb[4] == (127 << 23) | 0x12345
    case("inf_nan_full_fraction", 5, b, cb)

    # exp_length 1: only codes 0 and top exist.
    b = Bits().put(0, 1).put(0, 1)
    cb = put_codebook(b, [(0, 1, 0), (1, 0, 1), (0, 0, 0)], 1, 1, 0, 0)
    case("exp_length_one", 3, b, cb)

    # exp_length 8 with fraction_length 23: 32-bit entries.
    b = Bits().put(0, 1).put(0, 1)
    vals = [1.5, -2.75, 3.0e-38, 1.0e38]
    ent = []
    for v in vals:
        u = f32(v)
        ent.append((u >> 31, (u >> 23) & 0xFF, u & 0x7FFFFF))
    cb = put_codebook(b, ent, 8, 23, 1, 0)
    assert cb == [f32(v) for v in vals]
    case("full_width_entries", 4, b, cb)

    with open(sys.argv[1], "w") as out:
        out.write("// Generated by make_codec_fixtures.py.\n")
        for name, n, words, exp in CASES:
            out.write('{"%s", %d,\n {%s},\n {%s}},\n' % (
                name, n, ", ".join("0x%08Xu" % w for w in words),
                ", ".join("0x%08Xu" % w for w in exp)))

    with open(sys.argv[2], "wb") as out:
        for h in range(65536):
            x = struct.unpack("<e", struct.pack("<H", h))[0]
            out.write(struct.pack("<f", x))


main()
