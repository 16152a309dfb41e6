#!/usr/bin/python3
"""Reads a shared string table the way python3-xlrd reads it (its own SST unpacker), a reader
independent of ours.

Usage: xlrd_sst.py HEX...     each HEX: the data of the SST record, then of each CONTINUE record
    JSON on stdout: {"strings": ["Дата", ...], "runs": {"3": [[0, 5], [4, 6]]}}   runs: the
    formatting runs (first character, font) of each string that has them, by the string's index.
    exit 1 with the reason on stderr.
"""
import json
import struct
import sys

from xlrd.book import unpack_SST_table


def main():
    try:
        parts = [bytes.fromhex(h) for h in sys.argv[1:]]
        count = struct.unpack_from("<I", parts[0], 4)[0]
        strings, runs = unpack_SST_table(parts, count)
    except Exception as e:  # the test shows the reason
        sys.stderr.write("xlrd_sst: %s\n" % e)
        return 1
    json.dump({"strings": strings, "runs": {str(k): v for k, v in runs.items()}}, sys.stdout, ensure_ascii=False)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
