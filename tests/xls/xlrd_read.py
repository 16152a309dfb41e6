#!/usr/bin/python3
"""Reads Excel 97-2003 files the way python3-xlrd reads them (formatting_info=True), a reader
independent of ours, and prints what it read as JSON.

Usage:
  xlrd_read.py sheet FILE [SHEET]   one sheet (SHEET: its index, 0 when left out):
    {"cells": {"A1": {"type": "text" | "number" | "date" | "boolean" | "error" | "blank",
                      "value": "Дата" | 12.5 | 1 | 7 (an error's code) | null,
                      "xf": 15,
                      "format": {"format": "General", "bold": false, "fill": null, "borders": {...},
                                 "halign": "general", "valign": "bottom", "wrap": false}}},   the format
                                 properties as tests/support/xls_dump.py reads them
     "rows": {"3": {"height": 255, "custom_height": false, "hidden": false, "xf": null}},   ROW records, rows from 1
     "widths": {"A": 2953},              COLINFO widths in 1/256 of a character
     "merged": ["A1:C1"],
     "nrows": 42, "ncols": 4}
  xlrd_read.py runs FILE [SHEET]    the formatting runs of the sheet's texts that have them, by cell:
    {"B63": [[0, 6], [6, 0]]}            [first character, font index]
  xlrd_read.py phonetic FILE [SHEET]   the cells of the sheet that show phonetic text (its
                                    PHONETICINFO, which xlrd does not decode, read from the records):
    {"cells": ["C3", "C4"]}
  xlrd_read.py formats FILE         every XF record, a list by XF index of
    {"style": false, "font": {"name": "Arial", "height": 200, "weight": 400, "italic": false,
                              "strikeout": false, "underline": 0, "colour": 32767},
     "format": "General", "halign": 0, "valign": 2, "wrap": false,
     "borders": {"left": [1, 8], "right": [...], "top": [...], "bottom": [...]},   [line style, colour index]
     "fill": [1, 22]}                                                              [pattern, colour index]
  xlrd_read.py counts FILE          the globals' FONT, FORMAT and XF records, as many as xlrd reads:
    {"fonts": 7, "formats": 1, "xfs": 18}
  xlrd_read.py sst HEX...           a shared string table through xlrd's own SST unpacker, each HEX
                                    the data of the SST record, then of each CONTINUE record:
    {"strings": ["Дата", ...], "runs": {"3": [[0, 5], [4, 6]]}}   runs: the formatting runs (first
                                    character, font) of each string that has them, by its index
  xlrd_read.py pivot_sources FILE   the ranges of the workbook's own sheets that its pivot caches
                                    read (each DCONREF of the globals after an SXVS of a sheet
                                    source), which xlrd does not read: read from the records directly
    {"sources": [{"sheet": "Рейсы", "range": "A2:E42"}]}
Exit 1 with the reason on stderr.
"""
import json
import os
import struct
import sys

import xlrd
from xlrd.book import unpack_SST_table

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


def xf_json(book, xf):
    font = book.font_list[xf.font_index]
    b = xf.border
    fmt = book.format_map.get(xf.format_key)
    return {
        "style": bool(xf.is_style),
        "font": {"name": font.name, "height": font.height, "weight": font.weight, "italic": bool(font.italic),
                 "strikeout": bool(font.struck_out), "underline": font.underline_type, "colour": font.colour_index},
        "format": fmt.format_str if fmt else None,
        "halign": xf.alignment.hor_align, "valign": xf.alignment.vert_align, "wrap": bool(xf.alignment.text_wrapped),
        "borders": {"left": [b.left_line_style, b.left_colour_index], "right": [b.right_line_style, b.right_colour_index],
                    "top": [b.top_line_style, b.top_colour_index], "bottom": [b.bottom_line_style, b.bottom_colour_index]},
        "fill": [xf.background.fill_pattern, xf.background.pattern_colour_index],
    }


def runs_json(path, index):
    book = xlrd.open_workbook(path, formatting_info=True, logfile=sys.stderr)
    sheet = book.sheet_by_index(index)
    return {xls_dump.cell_name(r, c): runs for (r, c), runs in sorted(sheet.rich_text_runlist_map.items())}


def phonetic_json(path, index):
    cells = []
    for first_row, last_row, first_col, last_col in xls_dump.raw_sheet_records(path)[1][index]["phonetic"]:
        cells += [xls_dump.cell_name(r, c) for r in range(first_row, last_row + 1) for c in range(first_col, last_col + 1)]
    return {"cells": cells}


def formats_json(path):
    book = xlrd.open_workbook(path, formatting_info=True, logfile=sys.stderr)
    return [xf_json(book, xf) for xf in book.xf_list]


def counts_json(path):
    book = xlrd.open_workbook(path, formatting_info=True, logfile=sys.stderr)
    fonts = len(book.font_list)
    # xlrd puts a dummy font of its own at index 4, which no FONT record has
    return {"fonts": fonts - 1 if fonts > 4 else fonts, "formats": len(book.format_list), "xfs": len(book.xf_list)}


def sst_json(hexes):
    parts = [bytes.fromhex(h) for h in hexes]
    strings, runs = unpack_SST_table(parts, struct.unpack_from("<I", parts[0], 4)[0])
    return {"strings": strings, "runs": {str(k): v for k, v in runs.items()}}


def pivot_sources_json(path):
    sources, kind = [], None
    for rtype, rec in xls_dump.records(xls_dump.workbook_stream(path)):
        if rtype == 0x000A:  # the globals' EOF
            break
        if rtype == 0x00E3:  # SXVS
            kind = struct.unpack_from("<H", rec)[0]
        elif rtype == 0x0051 and kind == 1:  # DCONREF of a sheet source
            first_row, last_row, first_col, last_col, length, flags = struct.unpack_from("<HHBBHB", rec)
            wide = flags & 1
            sheet = rec[9:9 + length * (2 if wide else 1)].decode("utf-16-le" if wide else "latin-1")
            if sheet.startswith("\x02"):  # a sheet of this workbook
                sources.append({"sheet": sheet[1:], "range": "%s:%s" % (xls_dump.cell_name(first_row, first_col),
                                                                         xls_dump.cell_name(last_row, last_col))})
    return {"sources": sources}


def main():
    args = sys.argv[1:]
    if len(args) >= 2 and args[0] == "sheet" and len(args) <= 3:
        read = lambda: sheet_json(args[1], int(args[2]) if len(args) == 3 else 0)  # noqa: E731
    elif len(args) >= 2 and args[0] == "runs" and len(args) <= 3:
        read = lambda: runs_json(args[1], int(args[2]) if len(args) == 3 else 0)  # noqa: E731
    elif len(args) >= 2 and args[0] == "phonetic" and len(args) <= 3:
        read = lambda: phonetic_json(args[1], int(args[2]) if len(args) == 3 else 0)  # noqa: E731
    elif len(args) == 2 and args[0] == "formats":
        read = lambda: formats_json(args[1])  # noqa: E731
    elif len(args) == 2 and args[0] == "counts":
        read = lambda: counts_json(args[1])  # noqa: E731
    elif len(args) >= 2 and args[0] == "sst":
        read = lambda: sst_json(args[1:])  # noqa: E731
    elif len(args) == 2 and args[0] == "pivot_sources":
        read = lambda: pivot_sources_json(args[1])  # noqa: E731
    else:
        sys.stderr.write("usage: xlrd_read.py sheet FILE [SHEET] | runs FILE [SHEET] | phonetic FILE [SHEET] | "
                         "formats FILE | counts FILE | sst HEX... | pivot_sources FILE\n")
        return 2
    try:
        text = json.dumps(read(), ensure_ascii=False, sort_keys=True)
    except Exception as e:  # the test shows the reason
        sys.stderr.write("xlrd_read: %s: %s\n" % (" ".join(args[:2]), e))
        return 1
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
