#!/usr/bin/python3
"""Prints, as JSON, how LibreOffice shows and prints an Excel 97-2003 workbook it opens with a
view (a private headless LibreOffice, its own profile in PROFILE): the sheets, the active one,
its frozen rows and columns and its active cell, each sheet's autofilter, print titles and
page style.

Usage: office_view.py PROFILE IN.xls
    {"sheets": [NAME, ...], "active_sheet": NAME, "frozen": [ROWS, COLUMNS] or null,
     "active_cell": [ROW, COLUMN] (from 0), "top_row": the first row the active pane shows,
     "filters": {NAME: [ROW1, COLUMN1, ROW2, COLUMN2] or null, ...}   the sheet's filtered range
     "title_rows": {NAME: [FIRST, LAST] or null, ...}                 rows from 0
     "shapes": {NAME: N, ...}                                         drawing objects on the sheet
     "page": {NAME: {"landscape": bool, "wide": N, "tall": N,
                     "margins": [LEFT, RIGHT, TOP, BOTTOM] in inches}, ...}}
    exit 1 with the reason on stderr.
"""
import json
import sys

from office_edit import in_office, prop, url

HUNDREDTH_MM_PER_INCH = 2540


def inches(hundredths):
    return round(hundredths / HUNDREDTH_MM_PER_INCH, 2)


def read(document):
    controller = document.CurrentController
    sheets = document.Sheets
    names = list(sheets.ElementNames)
    out = {"sheets": names, "active_sheet": controller.ActiveSheet.Name,
           "frozen": [controller.SplitRow, controller.SplitColumn] if controller.hasFrozenPanes() else None,
           "filters": {}, "title_rows": {}, "shapes": {}, "page": {}}
    cell = controller.Selection.CellAddress if hasattr(controller.Selection, "CellAddress") else \
        controller.Selection.RangeAddress
    out["top_row"] = controller.FirstVisibleRow
    out["active_cell"] = [cell.Row if hasattr(cell, "Row") else cell.StartRow,
                          cell.Column if hasattr(cell, "Column") else cell.StartColumn]
    unnamed = document.getPropertyValue("UnnamedDatabaseRanges")
    for index, name in enumerate(names):
        sheet = sheets.getByIndex(index)
        found = None
        if unnamed.hasByTable(index):
            database = unnamed.getByTable(index)
            if database.AutoFilter:
                a = database.DataArea
                found = [a.StartRow, a.StartColumn, a.EndRow, a.EndColumn]
        out["filters"][name] = found
        t = sheet.TitleRows
        out["title_rows"][name] = [t.StartRow, t.EndRow] if sheet.PrintTitleRows else None
        out["shapes"][name] = sheet.DrawPage.Count
        style = document.StyleFamilies.getByName("PageStyles").getByName(sheet.PageStyle)
        out["page"][name] = {"landscape": bool(style.IsLandscape), "wide": style.ScaleToPagesX,
                             "tall": style.ScaleToPagesY,
                             "margins": [inches(style.LeftMargin), inches(style.RightMargin),
                                         inches(style.TopMargin), inches(style.BottomMargin)]}
    return out


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: office_view.py PROFILE IN.xls\n")
        return 2

    def show(desktop):
        document = desktop.loadComponentFromURL(url(sys.argv[2]), "_blank", 0, (prop("Hidden", False),))
        try:
            json.dump(read(document), sys.stdout, ensure_ascii=False)
        finally:
            document.close(True)
    return in_office(sys.argv[1], "office_view", show)


if __name__ == "__main__":
    sys.exit(main())
