#!/usr/bin/python3
"""Prints the tree of a compound file as JSON, read by python3-olefile, a reader independent of
ours, in its strict mode (a structure the format forbids is an error, not a warning); or writes
a copy of a compound file with the storage a workbook with macros holds added, by a writer
independent of ours.

Usage: cfb_tree.py FILE
       cfb_tree.py add-vba IN OUT
    OUT: every storage and stream of IN (as olefile reads them) and a storage _VBA_PROJECT_CUR
    (state bits 1) of the streams PROJECT and PROJECTwm and a storage VBA (created and modified
    01d9a1b2c3d4e5f6, 01d9a1b2c3d4e5f7) of the streams dir (700 bytes), ThisWorkbook (6000 bytes,
    in sectors of its own) and _VBA_PROJECT; a version 3 file, each storage's entries a chain of
    right siblings in the container's order of names.
    JSON on stdout: {"version": 3, "root": {"clsid": "...", "state": 0, "created": "0000000000000000", ...},
    "entries": {"Workbook": {"type": "stream" | "storage", "clsid": "" or
    "00020820-0000-0000-C000-000000000046", "state": 0, "created": "01d9...", "modified": ..., "size": 123,
    "sha256": "..." (streams only)}, "_VBA_PROJECT_CUR/VBA": {...}}}, entries by their path;
    times are the raw FILETIME numbers in hexadecimal; "tree_faults": the places where a storage's tree of entries
    is no red-black tree sorted in the container's order of names (a shorter name first, names of
    one length by their upper case), [] for a sound directory. Exit 1 with the reason on stderr.
"""
import hashlib
import json
import struct
import sys
import uuid

import olefile

TYPES = {olefile.STGTY_STREAM: "stream", olefile.STGTY_STORAGE: "storage", olefile.STGTY_ROOT: "root"}


def entries(ole, entry, path):
    for child in entry.kids:
        child_path = path + [child.name]
        item = {"type": TYPES[child.entry_type], "clsid": child.clsid,
                "state": child.dwUserFlags, "created": "%016x" % child.createTime,
                "modified": "%016x" % child.modifyTime,
                "size": child.size}
        if child.entry_type == olefile.STGTY_STREAM:
            item["sha256"] = hashlib.sha256(ole.openstream(child_path).read()).hexdigest()
        yield "/".join(child_path), item
        yield from entries(ole, child, child_path)


def name_key(entry):
    return (len(entry.name.encode("utf-16-le")) // 2, entry.name.upper())


def tree_faults(ole, storage, path):
    """The faults of one storage's sibling tree and of the storages below it."""
    faults = []
    where = "/".join(path) or "(root)"

    def walk(sid, low, high):
        """Checks the subtree at sid, its names between low and high; returns its black height."""
        if sid == olefile.NOSTREAM:
            return 1
        e = ole.direntries[sid]
        if (low is not None and name_key(e) <= low) or (high is not None and name_key(e) >= high):
            faults.append("%s: %r out of order" % (where, e.name))
        left = walk(e.sid_left, low, name_key(e))
        right = walk(e.sid_right, name_key(e), high)
        if e.color == 0:
            for child in (e.sid_left, e.sid_right):
                if child != olefile.NOSTREAM and ole.direntries[child].color == 0:
                    faults.append("%s: red %r under red %r" % (where, ole.direntries[child].name, e.name))
        if left != right:
            faults.append("%s: black heights %d and %d under %r" % (where, left, right, e.name))
        return max(left, right) + (1 if e.color == 1 else 0)

    walk(storage.sid_child, None, None)
    for kid in storage.kids:
        if kid.entry_type == olefile.STGTY_STORAGE:
            faults += tree_faults(ole, kid, path + [kid.name])
    return faults


SECTOR = 512
MINI = 64
CUTOFF = 4096
FREE, END, FAT, NONE = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFF


def node(name, kind, data=b"", clsid="", state=0, created=0, modified=0, kids=None):
    return {"name": name, "type": kind, "data": data, "clsid": uuid.UUID(clsid).bytes_le if clsid else bytes(16),
            "state": state, "created": created, "modified": modified, "kids": kids or []}


def tree_of(ole, entry, path):
    """The entry of an olefile directory as a node, with its data and everything below it."""
    kids = []
    for child in entry.kids:
        child_path = path + [child.name]
        data = ole.openstream(child_path).read() if child.entry_type == olefile.STGTY_STREAM else b""
        kids.append(dict(node(child.name, child.entry_type, data, child.clsid, child.dwUserFlags, child.createTime,
                              child.modifyTime), kids=tree_of(ole, child, child_path)["kids"]))
    return node(entry.name, entry.entry_type, b"", entry.clsid, entry.dwUserFlags, entry.createTime, entry.modifyTime, kids)


def chain(first, count):
    return [first + i + 1 if i + 1 < count else END for i in range(count)]


def write_compound_file(path, root):
    entries = [root]
    for e in entries:  # breadth first; each storage's entries together, linked as right siblings
        kids = sorted(e["kids"], key=lambda kid: (len(kid["name"].encode("utf-16-le")) // 2, kid["name"].upper()))
        e["child"] = len(entries) if kids else NONE
        for i, kid in enumerate(kids):
            kid["right"] = len(entries) + 1 if i + 1 < len(kids) else NONE
            entries.append(kid)
    mini, mini_fat, large = bytearray(), [], []
    for e in entries:
        size = len(e["data"])
        e["start"], e["size"] = END, size
        if e["type"] == olefile.STGTY_STREAM and 0 < size < CUTOFF:
            e["start"] = len(mini) // MINI
            mini_fat += chain(e["start"], -(-size // MINI))
            mini += e["data"] + bytes(-size % MINI)
        elif e["type"] == olefile.STGTY_STREAM and size:
            large.append(e)
    counts = [-(-len(entries) // 4), -(-len(mini_fat) * 4 // SECTOR), -(-len(mini) // SECTOR)]
    counts += [-(-e["size"] // SECTOR) for e in large]
    fat_sectors = 1
    while fat_sectors * SECTOR // 4 < fat_sectors + sum(counts):
        fat_sectors += 1
    if fat_sectors > 109:
        raise RuntimeError("too large for a file without DIFAT sectors")
    fat, firsts = [FAT] * fat_sectors, []
    for count in counts:
        firsts.append(len(fat) if count else END)
        fat += chain(len(fat), count)
    fat += [FREE] * (fat_sectors * SECTOR // 4 - len(fat))
    for e, first in zip(large, firsts[3:]):
        e["start"] = first
    root["start"], root["size"] = firsts[2], len(mini)
    directory = bytearray()
    for e in entries:
        name = e["name"].encode("utf-16-le")
        directory += (name + bytes(64 - len(name)) + struct.pack("<HBB", len(name) + 2, 5 if e is root else e["type"], 1)
                      + struct.pack("<III", NONE, e.get("right", NONE), e["child"]) + e["clsid"]
                      + struct.pack("<IQQIQ", e["state"], e["created"], e["modified"], e["start"], e["size"]))
    directory += (bytes(64 + 4) + struct.pack("<III", NONE, NONE, NONE) + bytes(128 - 80)) * (-len(entries) % 4)
    header = (b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + bytes(16)
              + struct.pack("<HHHHH6xIIIIIIIII", 0x3E, 3, 0xFFFE, 9, 6, 0, fat_sectors, firsts[0], 0, CUTOFF,
                            firsts[1], counts[1], END, 0)
              + struct.pack("<109I", *(list(range(fat_sectors)) + [FREE] * (109 - fat_sectors))))
    def sectors(data):
        return bytes(data) + bytes(-len(data) % SECTOR)
    with open(path, "wb") as f:
        f.write(header)
        f.write(struct.pack("<%dI" % len(fat), *fat))
        f.write(sectors(directory))
        f.write(sectors(struct.pack("<%dI" % len(mini_fat), *mini_fat)))
        f.write(sectors(mini))
        for e in large:
            f.write(sectors(e["data"]))


def add_vba(source, target):
    ole = olefile.OleFileIO(source, raise_defects=olefile.DEFECT_INCORRECT)
    root = tree_of(ole, ole.root, [])
    ole.close()
    vba = node("VBA", olefile.STGTY_STORAGE, created=0x01D9A1B2C3D4E5F6, modified=0x01D9A1B2C3D4E5F7, kids=[
        node("dir", olefile.STGTY_STREAM, bytes([1]) * 700),
        node("ThisWorkbook", olefile.STGTY_STREAM, b"Z" * 6000),
        node("_VBA_PROJECT", olefile.STGTY_STREAM, bytes.fromhex("cc61ffff000000"))])
    root["kids"].append(node("_VBA_PROJECT_CUR", olefile.STGTY_STORAGE, state=1, kids=[
        node("PROJECT", olefile.STGTY_STREAM, b'ID="{00000000-0000-0000-0000-000000000000}"\r\nDocument=ThisWorkbook/&H00000000\r\n'),
        node("PROJECTwm", olefile.STGTY_STREAM, "ThisWorkbook\0".encode("ascii") + "ThisWorkbook\0".encode("utf-16-le")),
        vba]))
    write_compound_file(target, root)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "add-vba":
        try:
            add_vba(sys.argv[2], sys.argv[3])
        except Exception as e:  # the test shows the reason
            sys.stderr.write("cfb_tree: %s: %s\n" % (sys.argv[2], e))
            return 1
        return 0
    if len(sys.argv) != 2:
        sys.stderr.write("usage: cfb_tree.py FILE | cfb_tree.py add-vba IN OUT\n")
        return 2
    try:
        ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)
        root = ole.root
        result = {"version": ole.dll_version,
                  "root": {"clsid": root.clsid, "state": root.dwUserFlags, "created": "%016x" % root.createTime,
                           "modified": "%016x" % root.modifyTime},
                  "entries": dict(entries(ole, root, [])),
                  "tree_faults": tree_faults(ole, root, [])}
    except Exception as e:  # the test shows the reason
        sys.stderr.write("cfb_tree: %s: %s\n" % (sys.argv[1], e))
        return 1
    json.dump(result, sys.stdout, indent=1, sort_keys=True)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
