#!/usr/bin/python3
"""Prints one sheet of an Excel 97-2003 file as python3-xlrd reads it (formatting_info=True), a
reader independent of ours, as JSON: every stored cell with its type, value and XF index and
the cell format's properties (tests/support/xls_dump.py's reading of them), the rows' ROW
records, the column widths, the merged ranges.

Usage: xlrd_sheet.py FILE [SHEET]      SHEET: the sheet's index, 0 when left out
    JSON on stdout:
    {"cells": {"A1": {"type": "text" | "number" | "date" | "boolean" | "error" | "blank",
                      "value": "Дата" | 12.5 | 1 | 7 (an error's code) | null,
                      "xf": 15,
                      "format": {"format": "General", "bold": false, "fill": null, "borders": {...},
                                 "halign": "general", "valign": "bottom", "wrap": false}}},
     "rows": {"3": {"height": 255, "custom_height": false, "hidden": false, "xf": null}},   rows from 1
     "widths": {"A": 2953},              COLINFO widths in 1/256 of a character
     "merged": ["A1:C1"],
     "nrows": 42, "ncols": 4}
    exit 1 with the reason on stderr.
"""
import json
import os
import sys

import xlrd

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import xls_dump  # noqa: E402  (the format properties, read the way the other engine tests read them)


def sheet_json(path, index):
    book = xlrd.open_workbook(path, formatting_info=True, logfile=sys.stderr)
    sheet = book.sheet_by_index(index)
    cells = {}
    for rowx in range(sheet.nrows):
        for colx in range(sheet.row_len(rowx)):
            c = sheet.cell(rowx, colx)
            if c.ctype == xlrd.XL_CELL_EMPTY:
                continue
            described = xls_dump.cell_of(book, sheet, rowx, colx)
            cells[xls_dump.cell_name(rowx, colx)] = {
                "type": described.pop("type"),
                "value": described.pop("value"),
                "xf": c.xf_index,
                "format": described,
            }
    rows = {}
    for rowx, info in sorted(sheet.rowinfo_map.items()):
        rows[str(rowx + 1)] = {"height": info.height, "custom_height": bool(info.height_mismatch),
                               "hidden": bool(info.hidden),
                               "xf": info.xf_index if info.has_default_xf_index else None}
    return {
        "cells": cells,
        "rows": rows,
        "widths": {xls_dump.col_letters(c): info.width for c, info in sorted(sheet.colinfo_map.items())},
        "merged": ["%s:%s" % (xls_dump.cell_name(r1, c1), xls_dump.cell_name(r2 - 1, c2 - 1))
                   for r1, r2, c1, c2 in sorted(sheet.merged_cells)],
        "nrows": sheet.nrows,
        "ncols": sheet.ncols,
    }


def main():
    if len(sys.argv) not in (2, 3):
        sys.stderr.write("usage: xlrd_sheet.py FILE [SHEET]\n")
        return 2
    try:
        text = json.dumps(sheet_json(sys.argv[1], int(sys.argv[2]) if len(sys.argv) == 3 else 0),
                          ensure_ascii=False, sort_keys=True)
    except Exception as e:  # the test shows the reason
        sys.stderr.write("xlrd_sheet: %s: %s\n" % (sys.argv[1], e))
        return 1
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
