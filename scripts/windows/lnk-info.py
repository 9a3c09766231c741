#!/usr/bin/env python3
"""Prints a Windows shortcut's (.lnk) target and working folder, one per line:
    target=C:\\...\\veltrana.exe
    workdir=C:\\...\\Documents\\Veltrana
Reads the Shell Link format's LinkInfo (local base path) and StringData fields."""
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR = 0x1, 0x2, 0x4, 0x8, 0x10
IS_UNICODE = 0x80


def main(path):
    data = open(path, "rb").read()
    if len(data) < 0x4C or struct.unpack_from("<I", data, 0)[0] != 0x4C:
        sys.exit(f"{path}: not a shortcut")
    flags = struct.unpack_from("<I", data, 0x14)[0]
    pos = 0x4C
    if flags & HAS_ID_LIST:
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    target = ""
    if flags & HAS_LINK_INFO:
        size, _, info_flags, _, base_offset = struct.unpack_from("<IIIII", data, pos)
        if info_flags & 1:  # VolumeIDAndLocalBasePath
            start = pos + base_offset
            target = data[start:data.index(b"\0", start)].decode("latin-1")
        pos += size
    strings = {}
    for flag, name in ((HAS_NAME, "name"), (HAS_RELATIVE_PATH, "relative"), (HAS_WORKING_DIR, "workdir")):
        if not flags & flag:
            continue
        count = struct.unpack_from("<H", data, pos)[0]
        pos += 2
        width = 2 if flags & IS_UNICODE else 1
        raw = data[pos:pos + count * width]
        strings[name] = raw.decode("utf-16-le" if width == 2 else "latin-1").rstrip("\0")
        pos += count * width
    print(f"target={target}")
    print(f"workdir={strings.get('workdir', '')}")


if __name__ == "__main__":
    main(sys.argv[1])
