#!/usr/bin/env python3
"""Writes the archive fixtures of the unpacking tests (run from this folder).

No RAR writer is free to ship, so the RAR files are written here by hand in
the RAR 4 layout with stored (uncompressed) entries, which every RAR reader
takes.
"""
import struct
import zipfile
import zlib


def zip_fixtures():
    # An entry climbing out with "..", an absolute entry and a link, next to
    # one good entry that must still arrive.
    with zipfile.ZipFile("zip/slip_dotdot_absolute_link.zip", "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("good/keep.txt", "kept\n")
        z.writestr("../evil.txt", "outside\n")
        z.writestr("/tmp/kelvar-absolute-evil.txt", "absolute\n")
        link = zipfile.ZipInfo("link")
        link.create_system = 3
        link.external_attr = (0o120777 << 16)
        z.writestr(link, "/etc")
        z.writestr("link/through.txt", "through the link\n")
    # A small entry whose headers claim 3 GiB: refused before a byte is written.
    with zipfile.ZipFile("zip/forged_size.zip", "w", zipfile.ZIP_STORED) as z:
        z.writestr("big.bin", b"x" * 16)
    data = bytearray(open("zip/forged_size.zip", "rb").read())
    forged = struct.pack("<I", 3 << 30)
    local = data.find(b"PK\x03\x04")
    data[local + 22:local + 26] = forged
    central = data.find(b"PK\x01\x02")
    data[central + 24:central + 28] = forged
    open("zip/forged_size.zip", "wb").write(bytes(data))


def kmz_fixtures():
    kml = ('<?xml version="1.0" encoding="UTF-8"?>\n'
           '<kml xmlns="http://www.opengis.net/kml/2.2"><Placemark><name>北京</name>'
           '<Point><coordinates>116.404,39.915,0</coordinates></Point></Placemark></kml>')
    with zipfile.ZipFile("kmz/doc_bom_trailer.kmz", "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("files/icon.txt", "not the document")
        z.writestr("doc.kml", "\ufeff".encode("utf-8") + kml.encode("utf-8") + b"\n<!-- trailer -->\n")
    with zipfile.ZipFile("kmz/no_doc.kmz", "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("other.kml", kml)


def rar_block(head_type, flags, body):
    head = struct.pack("<BHH", head_type, flags, 7 + len(body)) + body
    return struct.pack("<H", zlib.crc32(head) & 0xFFFF) + head


def rar_file(name, content, directory=False):
    raw = name.encode("utf-8")
    flags = 0x8000 | (0x00E0 if directory else 0)
    attr = 0x10 if directory else 0x20
    body = struct.pack("<IIBIIBBHI", len(content), len(content), 2, zlib.crc32(content),
                       0x5A8E0000, 29, 0x30, len(raw), attr) + raw
    return rar_block(0x74, flags, body) + content


def rar(path, entries):
    out = b"Rar!\x1a\x07\x00" + rar_block(0x73, 0, b"\x00" * 6)
    for entry in entries:
        out += rar_file(*entry)
    out += rar_block(0x7B, 0x4000, b"")
    open(path, "wb").write(out)


def rar_fixtures():
    rar("rar/stored_two_files.rar", [("sub", b"", True),
                                     ("hello.txt", b"hello from rar\n"),
                                     ("sub\\note.txt", "子目录\n".encode("utf-8"))])
    rar("rar/slip_dotdot.rar", [("ok.txt", b"fine\n"), ("..\\evil.txt", b"outside\n")])


if __name__ == "__main__":
    zip_fixtures()
    kmz_fixtures()
    rar_fixtures()
