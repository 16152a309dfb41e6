#!/usr/bin/python3
"""Prints what an Excel 97-2003 (.xls) file holds as JSON, read independently of our code:
cells, formats and sheet settings through python3-xlrd (formatting_info=True); the few sheet
records xlrd does not decode (page setup, margins, selection, filter buttons, active sheet) are
read from the file's BIFF record stream directly.

Usage: xls_dump.py [--max-rows N] FILE.xls
    JSON on stdout; exit 1 with a message on stderr on failure. --max-rows: the cells of the
    first N rows only (for big files); everything else is still read whole.

Output (cells are named "A1"; colours are "RRGGBB" strings; absent values are null):
{
  "active_sheet": 0,                  index of the sheet active when saved (WINDOW1)
  "names": [ {"name": "Print_Titles", "builtin": true, "scope": 0, "hidden": false,
              "area": [sheet, row1, row2, col1, col2] or null (1-based, inclusive)} ],
  "sheets": [ {
    "name": "2026", "nrows": 2, "ncols": 57,
    "cells": { "A1": {                 every cell the file stores (values and formatted blanks);
                                       a cell the file does not store is not listed
        "type": "text" | "number" | "date" | "boolean" | "error" | "blank",
        "value": "Дата" | 12.5 | null,
        "format": "General" | "dd\\.mm\\.yyyy" | "hh:mm" | ...,
        "fill": "969696" or null,      solid fill colour through the palette
        "bold": true,
        "borders": {"left": 1, "right": 1, "top": 1, "bottom": 1},   line styles, 0 = none, 1 = thin
        "halign": "general" | "left" | "center" | "right" | ...,
        "valign": "top" | "center" | "bottom" | ...,
        "wrap": true } },
    "merged": ["A1:A2", "F1:T1"],
    "col_widths": {"A": 2817},          COLINFO widths in 1/256 of a character
    "frozen": true, "freeze_rows": 2, "freeze_cols": 0,
    "active_cell": "A3",                the active pane's SELECTION, or null
    "selected": true,                   the sheet's tab is selected (WINDOW2)
    "autofilter_buttons": 55,           AUTOFILTERINFO, or null when the sheet has no filter
    "page": {"landscape": true, "fit_to_page": true, "fit_width": 1, "fit_height": 0,
             "scale": 100, "header_on": false, "footer_on": false,     on: a HEADER/FOOTER text
             "margins": {"left": 0.6, "right": 0.3, "top": 0.6, "bottom": 0.3}}   inches
  } ]
}
"""
import json
import struct
import sys

import xlrd
from xlrd import compdoc

CELL_TYPES = {
    xlrd.XL_CELL_TEXT: "text",
    xlrd.XL_CELL_NUMBER: "number",
    xlrd.XL_CELL_DATE: "date",
    xlrd.XL_CELL_BOOLEAN: "boolean",
    xlrd.XL_CELL_ERROR: "error",
    xlrd.XL_CELL_BLANK: "blank",
}
HALIGN = {0: "general", 1: "left", 2: "center", 3: "right", 4: "fill", 5: "justify", 6: "center_across"}
VALIGN = {0: "top", 1: "center", 2: "bottom", 3: "justify", 4: "distributed"}


def col_letters(colx):
    s = ""
    colx += 1
    while colx:
        colx, rem = divmod(colx - 1, 26)
        s = chr(65 + rem) + s
    return s


def cell_name(rowx, colx):
    return "%s%d" % (col_letters(colx), rowx + 1)


def rgb(book, index):
    colour = book.colour_map.get(index)
    return None if colour is None else "%02X%02X%02X" % colour


def records(stream):
    """(type, data) of every BIFF record of the workbook stream."""
    pos = 0
    while pos + 4 <= len(stream):
        rtype, size = struct.unpack_from("<HH", stream, pos)
        yield rtype, stream[pos + 4:pos + 4 + size]
        pos += 4 + size


def workbook_stream(path):
    """The bytes of the file's workbook stream, found as xlrd finds it."""
    with open(path, "rb") as f:
        data = f.read()
    doc = compdoc.CompDoc(data, logfile=sys.stderr)
    mem, base, size = doc.locate_named_stream("Workbook")
    if mem is None:  # a BIFF8 stream under the name Excel 5.0/95 gives it, as xlrd reads it
        mem, base, size = doc.locate_named_stream("Book")
    return mem[base:base + size]


def raw_sheet_records(path):
    """The active sheet index and, per worksheet in order, the records xlrd does not decode;
    "phonetic": the ranges (first row, last row, first column, last column) of its PHONETICINFO."""
    stream = workbook_stream(path)
    active = 0
    sheets = []
    current = None
    kinds = []  # substream types, outermost first (an embedded chart nests inside a sheet)
    for rtype, rec in records(stream):
        if rtype == 0x0809:  # BOF
            kinds.append(struct.unpack_from("<H", rec, 2)[0])
            if kinds == [0x10]:
                current = {"setup": None, "margins": {}, "wsbool": 0, "selection": {},
                           "autofilter": None, "header": False, "footer": False, "phonetic": []}
                sheets.append(current)
            elif len(kinds) > 1:
                current = None
            continue
        if rtype == 0x000A:  # EOF
            if kinds:
                kinds.pop()
            current = sheets[-1] if kinds == [0x10] else None
            continue
        if rtype == 0x003D and kinds == [0x0005]:  # WINDOW1 of the globals
            active = struct.unpack_from("<H", rec, 10)[0]
        if current is None:
            continue
        if rtype == 0x00A1:
            current["setup"] = struct.unpack_from("<HHHHHH", rec, 0)
        elif rtype in (0x26, 0x27, 0x28, 0x29):
            current["margins"][{0x26: "left", 0x27: "right", 0x28: "top", 0x29: "bottom"}[rtype]] = \
                struct.unpack_from("<d", rec, 0)[0]
        elif rtype == 0x0081:
            current["wsbool"] = struct.unpack_from("<H", rec, 0)[0]
        elif rtype == 0x001D:  # one SELECTION per pane
            pane, row, col = struct.unpack_from("<BHH", rec, 0)
            current["selection"][pane] = (row, col)
        elif rtype == 0x009D:
            current["autofilter"] = struct.unpack_from("<H", rec, 0)[0]
        elif rtype == 0x0014:
            current["header"] = len(rec) > 0
        elif rtype == 0x0015:
            current["footer"] = len(rec) > 0
        elif rtype == 0x00EF:  # PHONETICINFO: the phonetic text's format, then the ranges of the cells showing it
            count = struct.unpack_from("<H", rec, 4)[0]
            current["phonetic"] = [struct.unpack_from("<HHHH", rec, 6 + 8 * k) for k in range(count)]
    return active, sheets


def page_of(raw):
    setup = raw["setup"]
    page = {"landscape": None, "fit_width": None, "fit_height": None, "scale": None,
            "fit_to_page": bool(raw["wsbool"] & 0x0100),
            "header_on": raw["header"], "footer_on": raw["footer"],
            "margins": {k: raw["margins"].get(k) for k in ("left", "right", "top", "bottom")}}
    if setup:
        _paper, scale, _start, fit_w, fit_h, grbit = setup
        no_settings = bool(grbit & 0x0004)
        page.update({"scale": scale, "fit_width": fit_w, "fit_height": fit_h,
                     "landscape": None if no_settings else not (grbit & 0x0002)})
    return page


def cell_of(book, sheet, rowx, colx):
    c = sheet.cell(rowx, colx)
    xf = book.xf_list[c.xf_index]
    font = book.font_list[xf.font_index]
    fmt = book.format_map.get(xf.format_key)
    value = c.value if c.ctype not in (xlrd.XL_CELL_BLANK, xlrd.XL_CELL_EMPTY) else None
    return {
        "type": CELL_TYPES.get(c.ctype, "empty"),
        "value": value,
        "format": fmt.format_str if fmt else None,
        "fill": rgb(book, xf.background.pattern_colour_index) if xf.background.fill_pattern else None,
        "bold": font.weight >= 700,  # BIFF8 keeps boldness in the weight, not in the flags
        "borders": {"left": xf.border.left_line_style, "right": xf.border.right_line_style,
                    "top": xf.border.top_line_style, "bottom": xf.border.bottom_line_style},
        "halign": HALIGN.get(xf.alignment.hor_align, xf.alignment.hor_align),
        "valign": VALIGN.get(xf.alignment.vert_align, xf.alignment.vert_align),
        "wrap": bool(xf.alignment.text_wrapped),
    }


def name_of(n):
    area = None
    try:
        s, r1, r2, c1, c2 = n.area2d(clipped=False)
        area = [s.number, r1 + 1, r2, c1 + 1, c2]
    except Exception:
        pass
    return {"name": n.name, "builtin": bool(n.builtin), "scope": n.scope, "hidden": bool(n.hidden),
            "area": area}


def dump(path, max_rows=None):
    book = xlrd.open_workbook(path, formatting_info=True, logfile=sys.stderr)  # its notes are no JSON
    active, raw = raw_sheet_records(path)
    out = {"active_sheet": active, "names": [name_of(n) for n in book.name_obj_list], "sheets": []}
    for i in range(book.nsheets):
        sheet = book.sheet_by_index(i)
        r = raw[i] if i < len(raw) else {"setup": None, "margins": {}, "wsbool": 0, "selection": {},
                                         "autofilter": None, "header": False, "footer": False, "phonetic": []}
        cells = {}
        for rowx in range(sheet.nrows if max_rows is None else min(sheet.nrows, max_rows)):
            for colx in range(sheet.row_len(rowx)):
                if sheet.cell_type(rowx, colx) != xlrd.XL_CELL_EMPTY:
                    cells[cell_name(rowx, colx)] = cell_of(book, sheet, rowx, colx)
        # The active cell is the selection of the active pane (3, the only one, when unsplit).
        pane = sheet.split_active_pane if (sheet.horz_split_pos or sheet.vert_split_pos) else 3
        sel = r["selection"].get(pane)
        out["sheets"].append({
            "name": sheet.name,
            "nrows": sheet.nrows,
            "ncols": sheet.ncols,
            "cells": cells,
            "merged": ["%s:%s" % (cell_name(r1, c1), cell_name(r2 - 1, c2 - 1))
                       for r1, r2, c1, c2 in sorted(sheet.merged_cells)],
            "col_widths": {col_letters(c): info.width for c, info in sorted(sheet.colinfo_map.items())},
            "frozen": bool(sheet.panes_are_frozen),
            "freeze_rows": sheet.horz_split_pos,
            "freeze_cols": sheet.vert_split_pos,
            "active_cell": cell_name(sel[0], sel[1]) if sel else None,
            "selected": bool(sheet.sheet_selected),
            "autofilter_buttons": r["autofilter"],
            "page": page_of(r),
        })
    return out


def main():
    args = sys.argv[1:]
    max_rows = None
    if len(args) == 3 and args[0] == "--max-rows" and args[1].isdigit():
        max_rows = int(args[1])
        args = args[2:]
    if len(args) != 1:
        sys.stderr.write("usage: xls_dump.py [--max-rows N] FILE.xls\n")
        return 2
    try:
        result = dump(args[0], max_rows)
    except Exception as e:  # the test shows the reason
        sys.stderr.write("xls_dump: %s: %s\n" % (args[0], e))
        return 1
    json.dump(result, sys.stdout, ensure_ascii=False, indent=1, sort_keys=True)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
