#!/usr/bin/python3
"""Works out the formulas of folders of .xls files with our engine's evaluator and compares them
with the results the files store (Excel computed most of them).

    tools/xls/corpus_formulas.py [--kpi-xls build/bin/kpi-xls] [--show N] FOLDER...

For every .xls file under the folders (searched recursively) it runs `kpi-xls formulas IN`, which
evaluates each formula of the workbook's worksheets from the stored values of the cells it
refers to, and prints: the files read and those it could not read (declined, damaged, timed out,
crashed); the formulas, how many were evaluated, how many of those equal their stored result
(numbers at 15 significant digits), how many differ, and how many are unknown (a function or
token the evaluator does not know, an array formula, a cycle: left as stored). The first N
differences follow, file by file.
"""

import argparse
import collections
import concurrent.futures
import os
import re
import subprocess

from corpus_declines import xls_files  # every .xls file under the folders

TIMEOUT = 120  # seconds one file may take before it counts as hung
FIGURES = re.compile(r"formulas (\d+) evaluated (\d+) equal (\d+) differing (\d+) unknown (\d+)")


def check(kpi_xls, path):
    try:
        p = subprocess.run([kpi_xls, "formulas", path], capture_output=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return path, "timed out", None, []
    if p.returncode < 0:
        return path, "crashed (signal %d)" % -p.returncode, None, []
    if p.returncode != 0:
        return path, "not read" if p.returncode == 1 else "declined", None, []
    lines = p.stdout.decode("utf-8", "replace").splitlines()
    m = FIGURES.match(lines[0]) if lines else None
    if not m:
        return path, "no figures", None, []
    return path, None, [int(g) for g in m.groups()], lines[1:]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kpi-xls", default="build/bin/kpi-xls")
    parser.add_argument("--show", type=int, default=30, help="differences to print")
    parser.add_argument("folders", nargs="+")
    args = parser.parse_args()
    files = list(xls_files(args.folders))
    totals = [0] * 5
    unread = collections.Counter()
    differences = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for path, failure, figures, differing in pool.map(lambda f: check(args.kpi_xls, f), files):
            if failure:
                unread[failure] += 1
                if failure.startswith(("crashed", "timed out")):
                    print("%s: %s" % (path, failure))
                continue
            totals = [a + b for a, b in zip(totals, figures)]
            differences += ["%s: %s" % (os.path.relpath(path), d) for d in differing]
    print("files %d, read %d; %s" % (len(files), len(files) - sum(unread.values()),
                                     ", ".join("%s %d" % kv for kv in sorted(unread.items())) or "all read"))
    print("formulas %d: evaluated %d (equal %d, differing %d), unknown %d" % tuple(totals))
    for d in differences[:args.show]:
        print("  " + d)


if __name__ == "__main__":
    main()
