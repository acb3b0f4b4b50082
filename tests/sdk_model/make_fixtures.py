#!/usr/bin/env python3
"""Writes the model-pack fixtures of the loader tests into one folder.

Tar archives come from Python's tarfile and from GNU tar, zip wraps from zipfile, so that the
reader is checked against independent writers. The meta record is encoded here by hand (a few
proto2 fields), independent of the generated code under test.
Usage: make_fixtures.py OUT_DIR [GNU_TAR]
"""
import io
import os
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import zipfile
import zlib


def varint(v):
    if v < 0:
        v += 1 << 64
    out = bytearray()
    while True:
        b = v & 0x7F
        v >>= 7
        if v:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def field(num, wire, payload):
    key = varint(num << 3 | wire)
    if wire == 0:
        return key + varint(payload)
    return key + varint(len(payload)) + payload


def version(major, minor, patch, date):
    return (field(1, 0, major) + field(2, 0, minor) + field(3, 0, patch) +
            field(4, 2, date.encode()))


def model_file(name, mtype, files):
    out = field(1, 2, name.encode()) + field(2, 2, version(2, 0, 1, "2020"))
    for f in files:
        out += field(3, 2, f.encode())
    return out + field(4, 0, mtype)


def meta():
    out = field(1, 2, version(1, 2, 3, "20201010")) + field(2, 2, b"pack") + field(3, 2, b"t")
    out += field(5, 2, model_file("det", 2, ["det"]))
    out += field(5, 2, model_file("param", 1, ["det/param.json", "cfg.json"]))
    return out


CONTENT = {
    "meta.conf.bin": meta(),
    "det/param.json": b'{"threshold": 0.5}',
    "cfg.json": b'{"k": [1, 2, 3]}',
    "det/model.bin": bytes((i * 7) & 0xFF for i in range(700)),  # two data blocks
}
LONG_NAME = "long/" + "n" * 115  # 120 characters: needs a long-name or pax record


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def python_tar(fmt, extra_members=True):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=fmt) as tf:
        if extra_members:
            d = tarfile.TarInfo("det")
            d.type = tarfile.DIRTYPE
            tf.addfile(d)
        for name, data in CONTENT.items():
            ti = tarfile.TarInfo(name)
            ti.size = len(data)
            tf.addfile(ti, io.BytesIO(data))
        if extra_members:
            ln = tarfile.TarInfo("link.json")
            ln.type = tarfile.SYMTYPE
            ln.linkname = "cfg.json"
            tf.addfile(ln)
            hl = tarfile.TarInfo("hard.json")
            hl.type = tarfile.LNKTYPE
            hl.linkname = "cfg.json"
            tf.addfile(hl)
            if fmt != tarfile.USTAR_FORMAT:
                ti = tarfile.TarInfo(LONG_NAME)
                ti.size = 3
                tf.addfile(ti, io.BytesIO(b"abc"))
    return buf.getvalue()


TAR = "tar"


def gnu_tar(out, fmt, src, dot_prefix=False):
    cmd = [TAR, "--format=" + fmt, "--owner=0", "--group=0", "--mtime=@0", "--sort=name",
           "-cf", out, "-C", src]
    cmd += ["."] if dot_prefix else ["meta.conf.bin", "cfg.json", "det"]
    subprocess.run(cmd, check=True)


def zip_bytes(members, method):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", compression=method) as zf:
        for name, data in members:
            zf.writestr(zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0)), data,
                        compress_type=method)
    return buf.getvalue()


def patch_sizes(z, name, new_size):
    """Rewrites the uncompressed size of member `name` in its local and central headers."""
    z = bytearray(z)
    pos = 0
    while True:
        pos = z.find(b"PK\x03\x04", pos)
        if pos < 0:
            break
        n, m = struct.unpack_from("<HH", z, pos + 26)
        if z[pos + 30:pos + 30 + n] == name.encode():
            struct.pack_into("<I", z, pos + 22, new_size)
        pos += 4
    pos = 0
    while True:
        pos = z.find(b"PK\x01\x02", pos)
        if pos < 0:
            break
        n = struct.unpack_from("<H", z, pos + 28)[0]
        if z[pos + 46:pos + 46 + n] == name.encode():
            struct.pack_into("<I", z, pos + 24, new_size)
        pos += 4
    return bytes(z)


def zeros_zip(mib):
    """A valid zip whose one member inflates to `mib` MiB of zeros (about 1 KB per MiB).

    Each MiB is deflated once and its bytes repeated: after a full flush the compressor starts
    afresh, so every chunk deflates to the same bytes."""
    chunk = bytes(1 << 20)
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    block = c.compress(chunk) + c.flush(zlib.Z_FULL_FLUSH)
    data = block * mib + c.flush(zlib.Z_FINISH)
    crc = 0
    for _ in range(mib):
        crc = zlib.crc32(chunk, crc)
    size = mib << 20
    name = b"pack.tar"
    local = struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, 0, 8, 0, 0x21, crc, len(data), size,
                        len(name), 0) + name
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 20, 20, 0, 8, 0, 0x21, crc,
                          len(data), size, len(name), 0, 0, 0, 0, 0, 0) + name
    eocd = struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 1, 1, len(central),
                       len(local) + len(data), 0)
    return local + data + central + eocd


def main():
    global TAR
    out = sys.argv[1]
    if len(sys.argv) > 2:
        TAR = sys.argv[2]
    os.makedirs(out, exist_ok=True)
    ustar = python_tar(tarfile.USTAR_FORMAT)
    write(os.path.join(out, "py_ustar.tar"), ustar)
    write(os.path.join(out, "py_gnu.tar"), python_tar(tarfile.GNU_FORMAT))
    write(os.path.join(out, "py_pax.tar"), python_tar(tarfile.PAX_FORMAT))
    plain = python_tar(tarfile.USTAR_FORMAT, extra_members=False)
    write(os.path.join(out, "plain.tar"), plain)

    src = tempfile.mkdtemp()
    try:
        for name, data in CONTENT.items():
            os.makedirs(os.path.dirname(os.path.join(src, name)) or src, exist_ok=True)
            write(os.path.join(src, name), data)
        for fmt in ("v7", "oldgnu", "gnu", "ustar", "posix"):
            gnu_tar(os.path.join(out, "gnu_%s.tar" % fmt), fmt, src)
        gnu_tar(os.path.join(out, "gnu_dotslash.tar"), "gnu", src, dot_prefix=True)
    finally:
        shutil.rmtree(src)

    # Zip wraps of plain.tar: named *.zip, and the same bytes under other names.
    stored = zip_bytes([("pack.tar", plain)], zipfile.ZIP_STORED)
    deflated = zip_bytes([("pack.tar", plain)], zipfile.ZIP_DEFLATED)
    write(os.path.join(out, "stored.zip"), stored)
    write(os.path.join(out, "deflated.zip"), deflated)
    write(os.path.join(out, "pack.tar.zip"), deflated)
    write(os.path.join(out, "deflated.ZIP"), deflated)
    write(os.path.join(out, "deflated.bin"), deflated)
    write(os.path.join(out, "bzip2.zip"), zip_bytes([("pack.tar", plain)], zipfile.ZIP_BZIP2))
    write(os.path.join(out, "empty_first.zip"),
          zip_bytes([("empty", b""), ("pack.tar", plain)], zipfile.ZIP_STORED))
    write(os.path.join(out, "tar_second.zip"),
          zip_bytes([("readme.txt", b"hello"), ("pack.tar", plain)], zipfile.ZIP_DEFLATED))
    write(os.path.join(out, "no_entries.zip"), zip_bytes([], zipfile.ZIP_STORED))
    # A stored member with one data byte changed: the CRC no longer matches.
    bad = bytearray(stored)
    bad[stored.find(b"ustar") + 10] ^= 0xFF
    write(os.path.join(out, "bad_crc.zip"), bytes(bad))
    # Declared sizes that lie: 4 GiB (refused before anything is inflated) and too small.
    write(os.path.join(out, "bomb_declared.zip"), patch_sizes(deflated, "pack.tar", 0xFFFFFFF0))
    write(os.path.join(out, "short_declared.zip"), patch_sizes(deflated, "pack.tar", 100))
    # An honest bomb: 513 MiB of zeros in half a megabyte, one MiB over the unpacking cap.
    write(os.path.join(out, "bomb_real.zip"), zeros_zip(513))
    # A damaged central directory.
    cut = bytearray(deflated)
    cd = deflated.rfind(b"PK\x01\x02")
    cut[cd:cd + 4] = b"XXXX"
    write(os.path.join(out, "bad_directory.zip"), bytes(cut))
    write(os.path.join(out, "truncated.zip"), deflated[:len(deflated) // 2])
    # A zip that is itself the first file of a zip: only one level is unwrapped.
    write(os.path.join(out, "nested.zip"), zip_bytes([("inner.zip", stored)], zipfile.ZIP_STORED))

    # Not tar at all.
    write(os.path.join(out, "zeros.bin"), bytes(4096))
    write(os.path.join(out, "empty.bin"), b"")
    write(os.path.join(out, "image.jpg"), b"\xff\xd8\xff\xe0\x00\x10JFIF\x00" + bytes(2000))
    # A tar whose end blocks are missing: the walk stops at the end of the data.
    write(os.path.join(out, "no_end_blocks.tar"), plain[:plain.rfind(CONTENT["det/model.bin"]) +
                                                       1024])


if __name__ == "__main__":
    main()
