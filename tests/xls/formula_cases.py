#!/usr/bin/python3
"""The workbooks of the formula evaluator's differential test, and LibreOffice's hard
recalculation of them.

Usage: formula_cases.py make PROFILE CASES.json FOLDER
           writes FOLDER/xlwt.xls (python3-xlwt), FOLDER/libreoffice.xls (LibreOffice over
           UNO, saved as Excel 97-2003 with the results it computed) and FOLDER/libreoffice_1904.xls
           (the same with dates counted from 1904, as the workbook's DATEMODE then says): a first sheet "Data" of
           values in A1:F20 (numbers, texts, booleans, dates, blanks) with the cases below them,
           each case's name in column I and its formula in column J from row 31 on; a second
           sheet "Totals" with the cases whose sheet is 1, name in A, formula in B.
           CASES.json: [{"name": "...", "formula": "SUM(A1:A20)", "sheet": 0 | 1, "later": false}, ...],
           formulas in Excel's English syntax, arguments separated by commas; "later": a function
           of Excel 2007 and later, which xlwt cannot write: LibreOffice's workbook only.
       formula_cases.py calc PROFILE IN.xls OUT.json
           {"stored": {CASE: VALUE}, "office": {CASE: VALUE}}: each case's result as IN stores it
           (python3-xlrd) and as LibreOffice computes it after calculateAll(); VALUE is
           ["number", 1.5], ["text", "a"], ["boolean", 1] or ["error", "#DIV/0!"]; LibreOffice has
           no booleans of its own: its TRUE is ["number", 1].
    exit 1 with the reason on stderr.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import office_edit  # noqa: E402  (the private LibreOffice and its helpers)
import uno  # noqa: E402

FIRST_CASE_ROW = 30  # from 0: row 31
NUMBERS = [3, 1.5, 7, 2.675, 10, 12, 15, 0.1, 21, 30, 33, 40, 41.25, 50, 55, 60, 72, 80, 99, 100]
TEXTS = ["apple", "Banana", "cherry", "apple", "", "grape", "5", "banana split", "Apple", "kiwi",
         "", "lemon", "mango", "apple", "x", "", "plum", "Cherry", "pear", "fig"]
FLAGS = [True, None, False, None, True, None, None, 1, None, False, None, None, True, None, None, None, 0, None, None, True]
DATES = [45292 + 17 * k for k in range(20)]  # from 1 January 2024, ascending
SIGNED = [-1.5, 2.25, -3.75, 4.4, -0.3, 0.2, -7, 8.125, 9.99, -10.5, 11, -12.5, 0, 14.2, -15, 16, 17.5, -18, 19.1, -20.05]
ERRORS = {"#NULL!": 0x00, "#DIV/0!": 0x07, "#VALUE!": 0x0F, "#REF!": 0x17, "#NAME?": 0x1D, "#NUM!": 0x24, "#N/A": 0x2A}
OFFICE_ERRORS = {532: "#DIV/0!", 519: "#VALUE!", 524: "#REF!", 525: "#NAME?", 503: "#NUM!", 32767: "#N/A", 521: "#NULL!"}


def columns():
    return [NUMBERS, TEXTS, FLAGS, DATES, SIGNED]


def write_xlwt(cases, out):
    import xlwt
    book = xlwt.Workbook()
    data = book.add_sheet("Data")
    totals = book.add_sheet("Totals")
    date = xlwt.easyxf(num_format_str="dd.mm.yyyy")
    for c, values in enumerate(columns()):
        for r, v in enumerate(values):
            if v is None or v == "":
                continue
            data.write(r, c, v, date) if c == 3 else data.write(r, c, v)
    first = second = 0
    for case in cases:
        if case["later"]:
            continue
        sheet, row = (totals, second) if case["sheet"] else (data, FIRST_CASE_ROW + first)
        name_column = 0 if case["sheet"] else 8
        sheet.write(row, name_column, case["name"])
        sheet.write(row, name_column + 1, xlwt.Formula(case["formula"]))
        if case["sheet"]:
            second += 1
        else:
            first += 1
    book.save(out)


def write_office(cases, profile, out, from1904=False):
    def make(desktop):
        document = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0,
                                                (office_edit.prop("Hidden", True),))
        sheets = document.Sheets
        sheets.getByIndex(0).Name = "Data"
        if sheets.Count < 2:
            sheets.insertNewByName("Totals", 1)
        data, totals = sheets.getByIndex(0), sheets.getByIndex(1)
        for c, values in enumerate(columns()):
            for r, v in enumerate(values):
                cell = data.getCellByPosition(c, r)
                if v is None or v == "":
                    continue
                if isinstance(v, str):
                    cell.setString(v)
                else:
                    cell.setValue(v)
        first = second = 0
        for case in cases:
            sheet, row = (totals, second) if case["sheet"] else (data, FIRST_CASE_ROW + first)
            name_column = 0 if case["sheet"] else 8
            sheet.getCellByPosition(name_column, row).setString(case["name"])
            sheet.getCellByPosition(name_column + 1, row).setFormula(
                "=" + case["formula"].replace(",", ";").replace("Data!", "$Data."))
            if case["sheet"]:
                second += 1
            else:
                first += 1
        if from1904:
            null = uno.createUnoStruct("com.sun.star.util.Date")
            null.Year, null.Month, null.Day = 1904, 1, 1
            document.NullDate = null
        document.calculateAll()
        document.storeToURL(office_edit.url(out), (office_edit.prop("FilterName", "MS Excel 97"),
                                                  office_edit.prop("Overwrite", True)))
        document.close(True)
    if office_edit.in_office(profile, "formula_cases", make) != 0:
        raise RuntimeError("LibreOffice made no workbook")


def stored(path):
    import xlrd
    book = xlrd.open_workbook(path)
    out = {}
    for index, (name_column, first_row) in enumerate(((8, 0), (0, 0))):
        sheet = book.sheet_by_index(index)
        for r in range(first_row, sheet.nrows):
            if sheet.ncols <= name_column + 1 or sheet.cell_type(r, name_column) != xlrd.XL_CELL_TEXT:
                continue
            name = sheet.cell_value(r, name_column)
            if index == 0 and name in ("",):
                continue
            cell = sheet.cell(r, name_column + 1)
            kind = {xlrd.XL_CELL_NUMBER: "number", xlrd.XL_CELL_TEXT: "text", xlrd.XL_CELL_BOOLEAN: "boolean",
                    xlrd.XL_CELL_ERROR: "error", xlrd.XL_CELL_EMPTY: "text", xlrd.XL_CELL_DATE: "number",
                    xlrd.XL_CELL_BLANK: "text"}[cell.ctype]
            value = xlrd.error_text_from_code[cell.value] if kind == "error" else cell.value
            out[name] = [kind, value]
    return out


def calculated(profile, path):
    out = {}

    def calc(desktop):
        document = desktop.loadComponentFromURL(office_edit.url(path), "_blank", 0,
                                                (office_edit.prop("Hidden", True),))
        document.calculateAll()
        for index, name_column in ((0, 8), (1, 0)):
            sheet = document.Sheets.getByIndex(index)
            cursor = sheet.createCursor()
            cursor.gotoEndOfUsedArea(False)
            for r in range(cursor.RangeAddress.EndRow + 1):
                name_cell = sheet.getCellByPosition(name_column, r)
                cell = sheet.getCellByPosition(name_column + 1, r)
                if name_cell.getType().value != "TEXT" or cell.getType().value != "FORMULA":
                    continue
                if cell.getError():
                    value = ["error", OFFICE_ERRORS.get(cell.getError(), str(cell.getError()))]
                elif cell.FormulaResultType2 == 2:  # com.sun.star.sheet.FormulaResult.STRING
                    value = ["text", cell.getString()]
                else:  # LibreOffice keeps booleans as numbers
                    value = ["number", cell.getValue()]
                out[name_cell.getString()] = value
        document.close(True)
    if office_edit.in_office(profile, "formula_cases", calc) != 0:
        raise RuntimeError("LibreOffice did not calculate %s" % path)
    return out


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("make", "calc"):
        sys.stderr.write(__doc__)
        return 2
    try:
        if sys.argv[1] == "make":
            with open(sys.argv[3], encoding="utf-8") as f:
                cases = json.load(f)
            write_xlwt(cases, os.path.join(sys.argv[4], "xlwt.xls"))
            write_office(cases, sys.argv[2], os.path.join(sys.argv[4], "libreoffice.xls"))
            write_office(cases, sys.argv[2], os.path.join(sys.argv[4], "libreoffice_1904.xls"), from1904=True)
        else:
            result = {"stored": stored(sys.argv[3]), "office": calculated(sys.argv[2], sys.argv[3])}
            with open(sys.argv[4], "w", encoding="utf-8") as f:
                json.dump(result, f, ensure_ascii=False)
    except Exception as e:  # the test shows the reason
        sys.stderr.write("formula_cases: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
