#!/usr/bin/python3
"""Makes the workbooks whose row edits must carry what refers to rows, with the programs that
write them in real life: LibreOffice, Gnumeric's ssconvert and python3-xlwt.

Usage: make_ref_fixtures.py FOLDER
    writes into FOLDER:
      lo_refs.xls       LibreOffice: a first sheet "Рейсы" of 40 trips (rows 3 to 42) with formulas
                        pointing above, into and below rows that tests insert and delete: a shared
                        formula down F3:F42, sums over all the trips and over part of them, single
                        cells, absolute cells, an array formula over H3:H4; the name "Объёмы" of
                        its volumes, print titles (rows 1 and 2), a print area; a second sheet
                        "Сводка" whose formulas refer to the first one and to itself
      lo_refs_filter.xls  lo_refs with an autofilter over A2:E42 (its buttons are drawing objects)
      lo_refs_marks.xls lo_refs with a comment on C10, validations of D3:D42 and (by a formula
                        naming the cell beside) of E3:E42, a conditional format of C3:C42 by a
                        formula of relative references, a hyperlink in B5, a page break before row 30
      gnumeric_refs.xls Gnumeric's ssconvert of lo_refs
      lo_refs_chart.xls lo_refs with a chart on the second sheet of the first sheet's C3:D42 (made
                        over UNO)
      lo_refs_chart_here.xls  lo_refs with the same chart on the first sheet, below the totals (its
                        rows 49 to 60, which the tests' edits move and do not cut)
      gnumeric_refs_marks.xls  Gnumeric's ssconvert of lo_refs_marks
      lo_refs_objects.xls  lo_refs_chart_here with form controls linked to the first sheet's cells (made
                        over UNO): on the first sheet a check box "Флажок" of I28 (labelled, so with a
                        text box), a list box "Список" of the items B3:B42 whose chosen item goes
                        into I31; on the second a check box "Флажок рейсов" of the first sheet's I28
      lo_refs_objects_continued.xls  lo_refs_objects with its first sheet's drawing carried on in
                        CONTINUE records as Excel writes a drawing past 8224 bytes: each of its
                        MSODRAWING records but the first is a CONTINUE (after the chart's EOF, the
                        check box's OBJ and its TXO's text and runs)
      xlwt_refs.xls     python3-xlwt: the same kind of formulas on sheets "Trips" and "Summary", page
                        breaks before rows 13 and 30
    exit 1 with the reason on stderr when a program fails.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape

import olefile
import xlwt

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_fixtures import OFFICE, cell, converted, table  # noqa: E402  (the same FODS cells and conversion)
import office_edit  # noqa: E402  (LibreOffice over UNO, for what a FODS file cannot bring)

TRIPS = 40  # rows 3 to 42

# The first sheet's formulas beside the trips, by row (from 1), as (column G) text.
FIRST_SHEET = {
    3: "SUM([.C3:.C42])",      # all the trips
    4: "[.C10]",               # a cell inside the edited rows
    5: "[.$C$40]",             # an absolute cell below them
    6: "[.C3]",                # a cell above them
    7: "SUM([.C20:.C30])",     # a part that deletions cut
    8: "[.D22]",               # a cell that a deletion removes
    9: "COUNT([.D:.D])",       # a whole column
    10: "[.$A$1]",             # the title
}

SECOND_SHEET = [
    ("Км всего", "SUM([$'Рейсы'.D3:.D42])"),
    ("Объём рейса 8", "[$'Рейсы'.C10]"),
    ("Удаляемый", "[$'Рейсы'.D22]"),
    ("Объёмы", "SUM(Объёмы)"),
    ("Заголовок", "[$'Рейсы'.A1]"),
    ("Своя ячейка", "[.B1]*2"),
    ("Последний", "[$'Рейсы'.$C$42]"),
]


MARKS_STYLES = ('<office:automatic-styles><style:style style:name="break" style:family="table-row">'
                '<style:table-row-properties fo:break-before="page"/></style:style></office:automatic-styles>')
MARKS_VALIDATIONS = ('<table:content-validations>'
                     '<table:content-validation table:name="whole" table:condition="of:cell-content-is-whole-number() and '
                     'cell-content()&gt;=0" table:allow-empty-cell="true" table:base-cell-address="\'Рейсы\'.D3"/>'
                     '<table:content-validation table:name="beside" table:condition="of:is-true-formula([.D3]&gt;=0)" '
                     'table:allow-empty-cell="true" table:base-cell-address="\'Рейсы\'.E3"/>'
                     '</table:content-validations>')
MARKS_CONDITIONS = ('<calcext:conditional-formats><calcext:conditional-format calcext:target-range-address="\'Рейсы\'.C3:\'Рейсы\'.C42">'
                    '<calcext:condition calcext:apply-style-name="Default" calcext:value="formula-is([.C3]&gt;[.D3]*10)" '
                    'calcext:base-cell-address="\'Рейсы\'.C3"/></calcext:conditional-format></calcext:conditional-formats>')


def refs_fods(variant):
    """The trips of lo_refs; variant "filter" adds the autofilter, "marks" a comment, validations,
    a conditional format, a hyperlink and a page break."""
    marks = variant == "marks"
    rows = [[cell("Рейсы за декабрь 2026")], [cell(t) for t in ("№", "АЗС", "Объём, м³", "Км", "Отметка")]]
    for i in range(TRIPS):
        r = 3 + i
        station = cell("АЗС №%d" % (i % 7))
        if marks and r == 5:
            station = ('<table:table-cell office:value-type="string"><text:p><text:a xlink:type="simple" '
                       'xlink:href="https://example.com/azs">АЗС №2</text:a></text:p></table:table-cell>')
        row = [cell(i + 1), station, cell(1000 + i * 12.25, comment="Проверить объём" if marks and r == 10 else None),
               cell(i * 7, validation="whole" if marks else None),
               cell("да" if i % 3 else None, validation="beside" if marks else None), cell(None, "[.C%d]*2" % r)]
        if r in FIRST_SHEET:
            row.append(cell(None, FIRST_SHEET[r]))
        elif r > 10:
            row.append(cell())
        if r == 3:
            row.append('<table:table-cell table:formula="of:=[.C3:.C4]*[.D3:.D4]" table:number-matrix-columns-spanned="1" '
                       'table:number-matrix-rows-spanned="2" office:value-type="float" office:value="0"/>')
        elif r == 4:
            row.append(cell(0))  # the array's second cell
        rows.append(row)
    rows.append([cell(), cell("Итого"), cell(None, "SUM([.C3:.C42])"), cell(None, "SUM([.D3:.D42])")])
    summary = [[cell(title), cell(None, formula)] for title, formula in SECOND_SHEET]
    header = "<table:table-header-rows>%s</table:table-header-rows>" % "".join(
        "<table:table-row>%s</table:table-row>" % "".join(r) for r in rows[:2])
    body = "".join("<table:table-row%s>%s</table:table-row>" % (' table:style-name="break"' if marks and n == 27 else "", "".join(r))
                   for n, r in enumerate(rows[2:]))
    first = ('<table:table table:name="Рейсы" table:print-ranges="$\'Рейсы\'.$A$1:.$H$43">'
             '<table:table-column table:number-columns-repeated="8"/>%s%s%s</table:table>'
             % (header, body, MARKS_CONDITIONS if marks else ""))
    names = ('<table:named-expressions><table:named-range table:name="Объёмы" '
             'table:base-cell-address="$\'Рейсы\'.$C$3" table:cell-range-address="$\'Рейсы\'.$C$3:.$C$42"/>'
             '</table:named-expressions>')
    filters = ('<table:database-ranges><table:database-range table:name="__Anonymous_Sheet_DB__0" '
               'table:target-range-address="\'Рейсы\'.A2:\'Рейсы\'.E42" table:display-filter-buttons="true"/>'
               '</table:database-ranges>')
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            '<office:document xmlns:office="%s" '
            'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
            'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
            'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
            'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
            'xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" '
            'xmlns:xlink="http://www.w3.org/1999/xlink" '
            'xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0" '
            'xmlns:dc="http://purl.org/dc/elements/1.1/" '
            'office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">%s'
            '<office:body><office:spreadsheet>%s%s%s%s%s</office:spreadsheet></office:body></office:document>'
            % (OFFICE, MARKS_STYLES if marks else "", MARKS_VALIDATIONS if marks else "", first, table("Сводка", summary), names,
               filters if variant == "filter" else ""))


def add_chart(work, source, target, sheet, place, anchor=None):
    """source with a chart "Объёмы" on its sheet `sheet` (from 0) of the first sheet's volumes and
    kilometres (C3:D42), at `place` (X, Y, width, height in 1/100 mm), saved by LibreOffice as
    target. anchor: the cell (column, row from 0) it is anchored to, so that it moves with the rows;
    none: it keeps its place on the page."""
    from com.sun.star.awt import Rectangle
    from com.sun.star.table import CellRangeAddress

    def chart(desktop):
        document = desktop.loadComponentFromURL(office_edit.url(source), "_blank", 0, (office_edit.prop("Hidden", True),))
        data = CellRangeAddress(Sheet=0, StartColumn=2, StartRow=2, EndColumn=3, EndRow=41)
        x, y, width, height = place
        host = document.Sheets.getByIndex(sheet)
        host.Charts.addNewByName("Объёмы", Rectangle(X=x, Y=y, Width=width, Height=height), (data,), False, False)
        if anchor:
            shapes = (host.DrawPage.getByIndex(k) for k in range(host.DrawPage.getCount()))
            frame = next(s for s in shapes if s.supportsService("com.sun.star.drawing.OLE2Shape") and s.PersistName == "Объёмы")
            frame.Anchor = host.getCellByPosition(*anchor)
        document.storeToURL(office_edit.url(target), (office_edit.prop("FilterName", "MS Excel 97"), office_edit.prop("Overwrite", True)))
        document.close(True)

    if office_edit.in_office(os.path.join(work, "uno-profile"), "make_ref_fixtures", chart) != 0:
        raise RuntimeError("LibreOffice made no chart")


def add_controls(work, source, target):
    """source with a check box and a list box on its first sheet, linked to its cells (see the
    module's doc), anchored in rows that the tests' edits move and do not cut, saved by
    LibreOffice as target."""
    from com.sun.star.awt import Size
    from com.sun.star.beans import NamedValue
    from com.sun.star.table import CellAddress, CellRangeAddress

    def controls(desktop):
        document = desktop.loadComponentFromURL(office_edit.url(source), "_blank", 0, (office_edit.prop("Hidden", True),))
        sheet = document.Sheets.getByIndex(0)

        def control(kind, name, row, size, cell, binding, host=sheet):
            shape = document.createInstance("com.sun.star.drawing.ControlShape")
            model = document.createInstance("com.sun.star.form.component." + kind)
            model.Name = name
            shape.Control = model
            host.DrawPage.add(shape)
            shape.Anchor = host.getCellByPosition(9, row)
            shape.Size = size
            model.setValueBinding(document.createInstanceWithArguments(
                binding, (NamedValue("BoundCell", CellAddress(Sheet=0, Column=8, Row=cell)),)))
            return model

        control("CheckBox", "Флажок", 27, Size(3000, 450), 27, "com.sun.star.table.CellValueBinding").Label = "Проверен"
        items = document.createInstanceWithArguments("com.sun.star.table.CellRangeListSource", (NamedValue(
            "CellRange", CellRangeAddress(Sheet=0, StartColumn=1, StartRow=2, EndColumn=1, EndRow=41)),))
        control("ListBox", "Список", 30, Size(3000, 2000), 30,
                "com.sun.star.table.ListPositionCellBinding").setListEntrySource(items)
        control("CheckBox", "Флажок рейсов", 2, Size(3000, 450), 27, "com.sun.star.table.CellValueBinding",
                document.Sheets.getByIndex(1))
        document.storeToURL(office_edit.url(target), (office_edit.prop("FilterName", "MS Excel 97"), office_edit.prop("Overwrite", True)))
        document.close(True)

    if office_edit.in_office(os.path.join(work, "uno-profile"), "make_ref_fixtures", controls) != 0:
        raise RuntimeError("LibreOffice made no controls")


def carried_on(source, target):
    """source with its first sheet's MSODRAWING records but the first one turned into CONTINUE
    records, of the same size: the drawing as Excel writes one past 8224 bytes."""
    shutil.copyfile(source, target)
    with olefile.OleFileIO(target, write_mode=True) as ole:
        stream = bytearray(ole.openstream("Workbook").read())
        at, depth, sheets, drawings = 0, 0, 0, 0
        while at + 4 <= len(stream):
            kind, size = struct.unpack_from("<HH", stream, at)
            if kind == 0x0809:  # BOF
                depth += 1
                sheets += depth == 1
            elif kind == 0x000A:  # EOF
                depth -= 1
            elif kind == 0x00EC and sheets == 2 and depth == 1:  # MSODRAWING of the first sheet
                drawings += 1
                if drawings > 1:
                    struct.pack_into("<H", stream, at, 0x003C)
            at += 4 + size
        if drawings < 3:
            raise RuntimeError("the first sheet's drawing is in %d records" % drawings)
        ole.write_stream("Workbook", bytes(stream))


def xlwt_refs_book(path):
    book = xlwt.Workbook(encoding="utf-8")
    trips = book.add_sheet("Trips")
    summary = book.add_sheet("Summary")
    trips.write(0, 0, "Рейсы за декабрь 2026")
    for c, title in enumerate(("№", "АЗС", "Объём, м³", "Км")):
        trips.write(1, c, title)
    for i in range(TRIPS):
        r = 2 + i
        trips.write(r, 0, i + 1)
        trips.write(r, 1, "АЗС №%d" % (i % 7))
        trips.write(r, 2, 1000 + i * 12.25)
        trips.write(r, 3, i * 7)
        trips.write(r, 5, xlwt.Formula("C%d*2" % (r + 1)))
    for r, formula in ((3, "SUM(C3:C42)"), (4, "C10"), (5, "$C$40"), (6, "C3"), (7, "SUM(C20:C30)"), (8, "D22"), (10, "$A$1")):
        trips.write(r - 1, 6, xlwt.Formula(formula))
    for k, (title, formula) in enumerate((("Км всего", "SUM(Trips!D3:D42)"), ("Объём рейса 8", "Trips!C10"),
                                          ("Удаляемый", "Trips!D22"), ("Заголовок", "Trips!A1"), ("Своя ячейка", "B1*2"),
                                          ("Последний", "Trips!$C$42"))):
        summary.write(k, 0, title)
        summary.write(k, 1, xlwt.Formula(formula))
    trips.horz_page_breaks = [(12, 0, 255), (29, 0, 255)]  # before rows 13 and 30
    book.save(path)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: make_ref_fixtures.py FOLDER\n")
        return 2
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="kpi-xls-ref-fixtures-")
    try:
        made = os.path.join(work, "made")
        os.makedirs(made)
        for variant in ("", "filter", "marks"):
            name = "lo_refs" + ("_" + variant if variant else "")
            source = os.path.join(work, name + ".fods")
            with open(source, "w", encoding="utf-8") as f:
                f.write(refs_fods(variant))
            shutil.move(converted(work, source, "xls:MS Excel 97", made, name), os.path.join(out, name + ".xls"))
        add_chart(work, os.path.join(out, "lo_refs.xls"), os.path.join(out, "lo_refs_chart.xls"), 1, (10000, 1000, 8000, 5000))
        add_chart(work, os.path.join(out, "lo_refs.xls"), os.path.join(out, "lo_refs_chart_here.xls"), 0,
                  (1000, 22000, 8000, 5000), (0, 48))
        add_controls(work, os.path.join(out, "lo_refs_chart_here.xls"), os.path.join(out, "lo_refs_objects.xls"))
        carried_on(os.path.join(out, "lo_refs_objects.xls"), os.path.join(out, "lo_refs_objects_continued.xls"))
        for name in ("refs", "refs_marks"):
            subprocess.run(["ssconvert", "--export-type=Gnumeric_Excel:excel_biff8", os.path.join(out, "lo_%s.xls" % name),
                            os.path.join(out, "gnumeric_%s.xls" % name)],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=300)
        xlwt_refs_book(os.path.join(out, "xlwt_refs.xls"))
    except (subprocess.CalledProcessError, subprocess.TimeoutExpired, RuntimeError, OSError) as e:
        detail = getattr(e, "stderr", None)
        sys.stderr.write("make_ref_fixtures: %s%s\n" % (e, ": " + detail.decode(errors="replace") if detail else ""))
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
