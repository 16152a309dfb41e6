#!/usr/bin/python3
"""Reads an Excel 97-2003 (.xls) file with python3-xlrd, independently of our code, and prints
what a fault test needs to know of it as JSON: how many data rows (from row 3 on) of the first
sheet hold each number or date in column 1, and the column-1 texts of those rows. Faster than
xls_dump.py on big workbooks (no formats are read).

Output: {"dates": {"46012.0": 12, ...}, "texts": ["вчера", ...]}

Usage: xls_rows.py FILE.xls      JSON on stdout; exit 1 with a message on stderr on failure
"""
import json
import sys

import xlrd


def main():
    try:
        book = xlrd.open_workbook(sys.argv[1], on_demand=True)
        sheet = book.sheet_by_index(0)
        dates = {}
        texts = []
        for rowx in range(2, sheet.nrows):
            cell = sheet.cell(rowx, 0)
            if cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                key = repr(float(cell.value))
                dates[key] = dates.get(key, 0) + 1
            elif cell.ctype == xlrd.XL_CELL_TEXT:
                texts.append(cell.value)
        json.dump({"dates": dates, "texts": texts}, sys.stdout)
    except Exception as e:  # any failure of the reader: the file is not a sound workbook
        print("%s: %s" % (type(e).__name__, e), file=sys.stderr)
        sys.exit(1)


main()
