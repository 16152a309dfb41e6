#!/usr/bin/python3
"""What LibreOffice reads of everything in a workbook that refers to rows, after the edits of
office_edit.py (rows inserted keep the conditional formats and validations of the ranges they
are inserted into): each workbook loaded, edited (its first sheet), calculated anew, saved as
Excel 97-2003, and described as JSON.

Usage: office_refs.py PROFILE JOBS.json OUT.json
    JOBS.json: [{"in": "a.xls", "out": "b.xls", "edits": [EDIT, ...]}, ...] as office_edit.py takes them
    OUT.json:  one object per job, in order:
      {"sheets": [{"name": "Рейсы",
                   "cells": {"B5": {"formula": "=SUM(C3:C9)" | null, "text": "12,5"}},   every cell that is
                             not empty: its formula as LibreOffice writes it, its shown text
                   "print_titles": "A1:AMJ2" | null, "print_areas": ["A1:E64"],
                   "filter": "A2:E62" | null,                               the sheet's autofilter range
                   "validation": {"D3": "WHOLE GREATER_EQUAL 0 "},           each cell's validation
                   "conditions": {"C3": "FORMULA C3>D3*10 "},                each cell's conditional formats, their
                                                                            formulas as at the cell itself
                   "links": {"B5": "https://..."},                           hyperlinks
                   "comments": {"C10": {"text": "Проверить", "rows": [5, 7]}},   comments: their text, the rows
                                                                            the top and bottom edges of their
                                                                            box stand in (from 0)
                   "page_breaks": [12, 29],                                  the rows manual page breaks stand before
                   "charts": {"Object 1": {"ranges": ["0!C3:D42"], "row": 48}},   each chart's data ranges
                                                                            (sheet!range) and the row its top
                                                                            edge stands in (from 0)
                   "shapes": [{"row": 9, "height": 80}],                     each drawn shape (a rectangle): the
                                                                            row its top edge stands in (from 0),
                                                                            its height in whole millimetres
                   "pivots": {"Объёмы по АЗС": {"titles": "0!A2:E2", "output": "D3:E11"}},   each pivot
                                                                            table's cells, and the first row of
                                                                            its source (sheet!range), whose
                                                                            titles name its fields: the last row
                                                                            LibreOffice takes from the count of
                                                                            the cache's records, not from the
                                                                            range the file gives, and a cache
                                                                            not refreshed since an edit (as
                                                                            Excel leaves it) counts the rows of
                                                                            before (xlrd_read.py pivot_sources
                                                                            reads the range itself)
                   "controls": {"Флажок": {"cell": "0!I31", "items": "0!B3:B42" | null, "row": 30}}}],
                                                                            each form control's linked cell, the
                                                                            cells of a list's items, the row of
                                                                            its anchor (from 0)
       "names": {"Объёмы": "$Рейсы.$C$3:$C$62"}}
    exit 1 with the reason on stderr.
"""
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import office_edit  # noqa: E402  (the office and the edits, as the other engine tests make them)


def cell_name(column, row):
    letters = ""
    column += 1
    while column:
        column, rest = divmod(column - 1, 26)
        letters = chr(65 + rest) + letters
    return "%s%d" % (letters, row + 1)


def address(a):
    """A CellRangeAddress as A1:B2, the sheet left out."""
    return "%s:%s" % (cell_name(a.StartColumn, a.StartRow), cell_name(a.EndColumn, a.EndRow))


def column_number(letters):
    n = 0
    for ch in letters:
        n = n * 26 + ord(ch) - 64
    return n - 1


def at_cell(formula, source, column, row):
    """A condition's formula, which LibreOffice gives as at the cell it counts from (source), as
    at the cell (column, row) itself: its relative references moved by the distance, so that two
    formats that say the same of each cell read alike whichever cell they count from."""
    def moved(m):
        col_abs, letters, row_abs, number = m.groups()
        c = column_number(letters) + (0 if col_abs else column - source.Column)
        r = int(number) - 1 + (0 if row_abs else row - source.Row)
        return "%s%s" % (col_abs + cell_name(c, r)[:-len(str(r + 1))], row_abs + str(r + 1))
    return re.sub(r"(\$?)\b([A-Z]{1,3})(\$?)(\d+)\b", moved, formula)


def shown(enum):
    """A UNO enum's name (None where LibreOffice gives none)."""
    return getattr(enum, "value", enum)


def described_sheet(document, index):
    sheet = document.Sheets.getByIndex(index)
    cursor = sheet.createCursor()
    cursor.gotoEndOfUsedArea(False)
    last = cursor.getRangeAddress()
    cells, validation, conditions, links = {}, {}, {}, {}
    for row in range(last.EndRow + 1):
        for column in range(last.EndColumn + 1):
            c = sheet.getCellByPosition(column, row)
            name = cell_name(column, row)
            kind = shown(c.getType())
            if kind != "EMPTY":
                cells[name] = {"formula": c.getFormula() if kind == "FORMULA" else None, "text": c.getString()}
                fields = c.getTextFields().createEnumeration()
                while fields.hasMoreElements():
                    links[name] = fields.nextElement().URL
            v = c.getPropertyValue("Validation")
            if shown(v.Type) != "ANY":
                source = v.getSourcePosition()
                validation[name] = "%s %s %s %s" % (shown(v.Type), shown(v.getOperator()), at_cell(v.getFormula1(), source, column, row),
                                                    at_cell(v.getFormula2(), source, column, row))
            entries = c.getPropertyValue("ConditionalFormat")
            if entries.getCount():
                conditions[name] = "; ".join(
                    "%s %s %s" % (shown(e.getOperator()), at_cell(e.getFormula1(), e.getSourcePosition(), column, row),
                                  at_cell(e.getFormula2(), e.getSourcePosition(), column, row))
                    for e in (entries.getByIndex(k) for k in range(entries.getCount())))
    area = None
    for name in document.DatabaseRanges.ElementNames:  # LibreOffice names a sheet's autofilter range itself
        db = document.DatabaseRanges.getByName(name)
        if db.AutoFilter and db.DataArea.Sheet == index:
            area = address(db.DataArea)
    return {
        "name": sheet.Name,
        "cells": cells,
        "print_titles": address(sheet.getTitleRows()) if sheet.getPrintTitleRows() else None,
        "print_areas": [address(a) for a in sheet.getPrintAreas()],
        "filter": area,
        "validation": validation,
        "conditions": conditions,
        "links": links,
        "comments": {cell_name(a.getPosition().Column, a.getPosition().Row): comment(sheet, a) for a in sheet.getAnnotations()},
        "page_breaks": [b.Position for b in sheet.getRowPageBreaks() if b.ManualBreak],
        "charts": {n: {"ranges": ["%d!%s" % (a.Sheet, address(a)) for a in sheet.Charts.getByName(n).getRanges()],
                       "row": chart_row(sheet, n)} for n in sheet.Charts.ElementNames},
        "shapes": shapes(sheet),
        "pivots": {n: {"titles": source_titles(sheet.DataPilotTables.getByName(n).getSourceRange()),
                       "output": address(sheet.DataPilotTables.getByName(n).getOutputRange())}
                   for n in sheet.DataPilotTables.ElementNames},
        "controls": controls(sheet),
    }


def source_titles(a):
    """The first row of a pivot table's source range, as sheet!range."""
    return "%d!%s:%s" % (a.Sheet, cell_name(a.StartColumn, a.StartRow), cell_name(a.EndColumn, a.StartRow))


def row_at(sheet, y):
    """The row (from 0) that the point y (1/100 mm from the sheet's top) stands in."""
    row = 0
    while sheet.getCellByPosition(0, row + 1).Position.Y <= y:
        row += 1
    return row


def controls(sheet):
    """The form controls of the sheet by name: the cell each one is linked to, the cells of a
    list's items, the row it is anchored in."""
    out = {}
    page = sheet.DrawPage
    for k in range(page.getCount()):
        shape = page.getByIndex(k)
        if not shape.supportsService("com.sun.star.drawing.ControlShape"):
            continue
        model = shape.Control
        binding = model.getValueBinding()
        cell = binding.BoundCell if binding else None
        source = model.getListEntrySource() if hasattr(model, "getListEntrySource") else None
        items = source.CellRange if source else None
        out[model.Name] = {"cell": "%d!%s" % (cell.Sheet, cell_name(cell.Column, cell.Row)) if cell else None,
                           "items": "%d!%s" % (items.Sheet, address(items)) if items else None,
                           "row": shape.Anchor.CellAddress.Row}
    return out


def chart_row(sheet, name):
    """The row (from 0) that the top edge of the chart's frame stands in."""
    page = sheet.DrawPage
    for k in range(page.getCount()):
        shape = page.getByIndex(k)
        if shape.supportsService("com.sun.star.drawing.OLE2Shape") and shape.PersistName == name:
            return row_at(sheet, shape.Position.Y)
    return None


def shapes(sheet):
    """The drawn shapes of the sheet (LibreOffice reads a rectangle of a workbook as a custom
    shape), in their order on its page: the row each one's top edge stands in, its height."""
    page = sheet.DrawPage
    drawn = (page.getByIndex(k) for k in range(page.getCount()))
    return [{"row": row_at(sheet, s.Position.Y), "height": round(s.Size.Height / 100)}
            for s in drawn if s.supportsService("com.sun.star.drawing.CustomShape")]


def comment(sheet, annotation):
    """A comment's text and the rows its box's top and bottom edges stand in."""
    box = annotation.getAnnotationShape()
    top = box.Position.Y
    return {"text": annotation.getString(), "rows": [row_at(sheet, top), row_at(sheet, top + box.Size.Height)]}


def edit(sheet, e):
    """An edit as office_edit.py makes it, but for inserted rows: they keep what LibreOffice gives
    them from the row above, conditional formats and validations among them, as Excel's rows
    inserted into a range do (the sheets of these tests have no cell formats of their own)."""
    if e[0] == "insert":
        sheet.Rows.insertByIndex(e[1], e[2])
    else:
        office_edit.edit(sheet, e)


def described(document):
    names = {}
    for n in document.NamedRanges.ElementNames:
        names[n] = document.NamedRanges.getByName(n).getContent()
    return {"sheets": [described_sheet(document, i) for i in range(document.Sheets.getCount())], "names": names}


def main():
    if len(sys.argv) != 4:
        sys.stderr.write("usage: office_refs.py PROFILE JOBS.json OUT.json\n")
        return 2
    with open(sys.argv[2], encoding="utf-8") as f:
        jobs = json.load(f)
    results = []

    def edit_all(desktop):
        for job in jobs:
            document = desktop.loadComponentFromURL(office_edit.url(job["in"]), "_blank", 0,
                                                    (office_edit.prop("Hidden", True),))
            sheet = document.Sheets.getByIndex(0)
            for e in job["edits"]:
                edit(sheet, e)
            document.calculateAll()
            results.append(described(document))
            document.storeToURL(office_edit.url(job["out"]),
                                (office_edit.prop("FilterName", "MS Excel 97"), office_edit.prop("Overwrite", True)))
            document.close(True)

    status = office_edit.in_office(sys.argv[1], "office_refs", edit_all)
    if status == 0:
        with open(sys.argv[3], "w", encoding="utf-8") as f:
            json.dump(results, f, ensure_ascii=False, sort_keys=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
