#!/usr/bin/env python3
"""A second, independent implementation of the archive format, written from
the format description alone, to check that sorvane-pack reads what others
write and writes what others read.

    independent_archive.py pack DIR ARCHIVE [KEY]
    independent_archive.py unpack ARCHIVE DIR [KEY]
"""
import os
import struct
import sys

N, M = 624, 397


class MT19937:
    def __init__(self, key_words):
        mt = [0] * N
        mt[0] = 19650218
        for i in range(1, N):
            mt[i] = (1812433253 * (mt[i - 1] ^ (mt[i - 1] >> 30)) + i) & 0xFFFFFFFF
        i, j = 1, 0
        for _ in range(max(N, len(key_words))):
            mt[i] = ((mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1664525)) + key_words[j] + j) & 0xFFFFFFFF
            i, j = i + 1, j + 1
            if i >= N:
                mt[0], i = mt[N - 1], 1
            if j >= len(key_words):
                j = 0
        for _ in range(N - 1):
            mt[i] = ((mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1566083941)) - i) & 0xFFFFFFFF
            i += 1
            if i >= N:
                mt[0], i = mt[N - 1], 1
        mt[0] = 0x80000000
        self.mt, self.index = mt, N

    def next(self):
        mt = self.mt
        if self.index >= N:
            for k in range(N):
                y = (mt[k] & 0x80000000) | (mt[(k + 1) % N] & 0x7FFFFFFF)
                mt[k] = mt[(k + M) % N] ^ (y >> 1) ^ (0x9908B0DF if y & 1 else 0)
            self.index = 0
        y = mt[self.index]
        self.index += 1
        y ^= y >> 11
        y ^= (y << 7) & 0x9D2C5680
        y ^= (y << 15) & 0xEFC60000
        y ^= y >> 18
        return y


def crypt(data, key):
    raw = key.encode() + b"\0"
    words = list(struct.unpack("<%dI" % (len(raw) // 4), raw[: len(raw) // 4 * 4]))
    stream = MT19937(words)
    out = bytearray(data)
    for at in range(0, len(out) - 3, 4):
        (w,) = struct.unpack_from("<I", out, at)
        struct.pack_into("<I", out, at, w ^ stream.next())
    return out


def pack(folder, archive, key):
    files = []
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, folder).replace(os.sep, "\\")
            with open(path, "rb") as f:
                files.append((rel.encode(), f.read()))
    # Reverse order and 4-byte aligned data, unlike sorvane-pack, on purpose.
    files.sort(reverse=True)
    directory_size = 8 + sum(len(n) + 9 for n, _ in files)
    offset = (directory_size + 3) & ~3
    directory, blobs = b"", b""
    for name, data in files:
        directory += name + b"\0" + struct.pack("<II", len(data), offset + len(blobs))
        blobs += data + b"\0"
        blobs += b"\0" * (-len(blobs) % 4)
    body = struct.pack("<I", len(files)) + directory + b"\0" * (offset - directory_size) + blobs
    body += b"\x7f"  # a trailing partial word, stored in the clear
    checksum = sum(struct.unpack_from("<I", body, at)[0] for at in range(0, len(body) - 3, 4)) & 0xFFFFFFFF
    with open(archive, "wb") as f:
        f.write(crypt(struct.pack("<I", checksum) + body, key))


def unpack(archive, folder, key):
    with open(archive, "rb") as f:
        data = crypt(f.read(), key)
    checksum = sum(struct.unpack_from("<I", data, at)[0] for at in range(4, len(data) - 3, 4)) & 0xFFFFFFFF
    if checksum != struct.unpack_from("<I", data, 0)[0]:
        sys.exit("checksum mismatch")
    (count,) = struct.unpack_from("<I", data, 4)
    p = 8
    for _ in range(count):
        end = data.index(b"\0", p)
        name = data[p:end].decode()
        size, offset = struct.unpack_from("<II", data, end + 1)
        p = end + 9
        target = os.path.join(folder, *name.split("\\"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data[offset : offset + size])


if __name__ == "__main__":
    command, source, target = sys.argv[1:4]
    key = sys.argv[4] if len(sys.argv) > 4 else "M-Orvel"
    {"pack": pack, "unpack": unpack}[command](source, target, key)
