#!/usr/bin/python3
"""Prints the tree of a compound file as JSON, read by python3-olefile, a reader independent of
ours, in its strict mode (a structure the format forbids is an error, not a warning).

Usage: cfb_tree.py FILE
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
import sys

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


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: cfb_tree.py FILE\n")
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
