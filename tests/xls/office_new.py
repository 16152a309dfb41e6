#!/usr/bin/python3
"""Makes a new workbook in LibreOffice, the reference our engine's new workbooks are compared
with: a private headless LibreOffice (its own profile in PROFILE) creates a spreadsheet of one
sheet, names it, sets what JOB.json asks for through UNO and saves it as Excel 97-2003.

Usage: office_new.py PROFILE JOB.json OUT.xls
    JOB.json: {"sheet": NAME, and any of
      "cells": [[ROW, COLUMN, TEXT or NUMBER, {"bold": true, "fill": RGB}], ...]   from 0; an
                                          empty text leaves the cell empty, with its format
      "merges": [[ROW1, COLUMN1, ROW2, COLUMN2], ...]
      "freeze": [ROW, COLUMN]             the rows above ROW and the columns left of COLUMN
      "filter": [ROW1, COLUMN1, ROW2, COLUMN2]
      "page": {"landscape": true, "wide": 1, "margins": [LEFT, RIGHT, TOP, BOTTOM] in inches,
               "titles": [FIRST, LAST]}  rows from 0
    }
    exit 1 with the reason on stderr.
"""
import json
import sys

import uno  # noqa: F401 (makes the com.sun.star modules importable)
from com.sun.star.table import CellRangeAddress

from office_edit import in_office, prop, url

HUNDREDTH_MM_PER_INCH = 2540


def cell_range(sheet, r):
    a = CellRangeAddress()
    a.Sheet = 0
    a.StartRow, a.StartColumn, a.EndRow, a.EndColumn = r
    return a


def make(document, job):
    sheet = document.Sheets.getByIndex(0)
    sheet.Name = job["sheet"]
    for row, column, value, style in job.get("cells", []):
        cell = sheet.getCellByPosition(column, row)
        if isinstance(value, str):
            if value:
                cell.setString(value)
        else:
            cell.setValue(value)
        if style.get("bold"):
            cell.CharWeight = 150.0
        if "fill" in style:
            cell.CellBackColor = style["fill"]
    for r in job.get("merges", []):
        sheet.getCellRangeByPosition(r[1], r[0], r[3], r[2]).merge(True)
    controller = document.CurrentController
    if "freeze" in job:
        row, column = job["freeze"]
        controller.freezeAtPosition(column, row)
    if "filter" in job:
        r = job["filter"]
        ranges = document.getPropertyValue("UnnamedDatabaseRanges")
        ranges.setByTable(cell_range(sheet, r))
        ranges.getByTable(0).AutoFilter = True
    if "page" in job:
        page = job["page"]
        style = document.StyleFamilies.getByName("PageStyles").getByName(sheet.PageStyle)
        if page.get("landscape"):
            width, height = style.Width, style.Height
            style.IsLandscape = True
            style.Width, style.Height = max(width, height), min(width, height)
        style.HeaderIsOn = False  # else the exported top margin would include it
        style.FooterIsOn = False
        style.ScaleToPagesX = page.get("wide", 1)
        style.ScaleToPagesY = 0
        left, right, top, bottom = page["margins"]
        style.LeftMargin = round(left * HUNDREDTH_MM_PER_INCH)
        style.RightMargin = round(right * HUNDREDTH_MM_PER_INCH)
        style.TopMargin = round(top * HUNDREDTH_MM_PER_INCH)
        style.BottomMargin = round(bottom * HUNDREDTH_MM_PER_INCH)
        if "titles" in page:
            first, last = page["titles"]
            sheet.setPrintTitleRows(True)
            sheet.setTitleRows(cell_range(sheet, [first, 0, last, 0]))


def main():
    if len(sys.argv) != 4:
        sys.stderr.write("usage: office_new.py PROFILE JOB.json OUT.xls\n")
        return 2
    with open(sys.argv[2], encoding="utf-8") as f:
        job = json.load(f)
    def make_new(desktop):
        document = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", False),))
        make(document, job)
        document.storeToURL(url(sys.argv[3]), (prop("FilterName", "MS Excel 97"), prop("Overwrite", True)))
        document.close(True)
    return in_office(sys.argv[1], "office_new", make_new)

if __name__ == "__main__":
    sys.exit(main())
