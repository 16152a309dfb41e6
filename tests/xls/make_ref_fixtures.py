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
      lo_refs_end.xls   lo_refs whose last row (65536) holds only a row height (LibreOffice writes no
                        formatted blank cell there), G11 referring to C65536; the names "Выше" (the
                        cell one row up and five columns left of the cell it is used in, as H10
                        uses it) and "ДоЗдесь" (from $C$3 to the C cell of the row it is used in,
                        as H20 sums it)
      lo_refs_marks.xls lo_refs with a comment on C10, validations of D3:D42 and (by a formula
                        naming the cell beside) of E3:E42, a conditional format of C3:C42 by a
                        formula of relative references, a hyperlink in B5, a page break before row 30
      lo_refs_phonetic.xls  lo_refs with phonetic text shown on C3:C12, C21:C23 and C30:C42 (a
                        PHONETICINFO record, which LibreOffice does not write, put into the first
                        sheet), and a conditional format of the same cells to show where
                        LibreOffice moves them
      gnumeric_refs.xls Gnumeric's ssconvert of lo_refs
      lo_refs_chart.xls lo_refs with a chart on the second sheet of the first sheet's C3:D42 (made
                        over UNO)
      lo_refs_chart_here.xls  lo_refs with the same chart on the first sheet, below the totals (its
                        rows 49 to 60, which the tests' edits move and do not cut)
      lo_refs_frame.xls lo_refs with a rectangle over the trips' rows 10 to 28 (made over UNO), its
                        anchor's flags fSize: it moves with its top left cell and keeps its size
                        ("move but don't size with cells", as Excel places a picture)
      lo_refs_frame_fixed.xls  the same, its flags fMove and fSize: it keeps its place on the page
      gnumeric_refs_marks.xls  Gnumeric's ssconvert of lo_refs_marks
      lo_refs_pivot.xls lo_refs with a pivot table "Объёмы по АЗС" on the second sheet (from D1) of
                        the first sheet's trips with their titles, A2:E42: the volumes summed by
                        station (made over UNO)
      lo_refs_pivot_here.xls  lo_refs with the same pivot table on the first sheet, from J1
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
      excel_refs.xls    xlwt_refs given the records Excel writes in the globals and every sheet, where
                        Excel writes them, and COLINFO of 12, 10 and 11 bytes on each sheet
                        (excel_records.py), in a stream named Book
      xlwt_refs_end.xls xlwt_refs whose last row holds only a formatted blank C65536, which G11 refers to
      xlwt_refs_mem.xls xlwt_refs with G12 = SUM((C3:C42,D20:D30)), the union remembered as Excel
                        remembers one (ptgMemArea, its two areas after the tokens in PtgExtraMem),
                        the tokens given to xlwt as they are
    exit 1 with the reason on stderr when a program fails.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import olefile
import xlwt

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_fixtures import OFFICE, cell, converted, table  # noqa: E402  (the same FODS cells and conversion)
import office_edit  # noqa: E402  (LibreOffice over UNO, for what a FODS file cannot bring)
import excel_records  # noqa: E402  (the records Excel writes, where it writes them)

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
END_STYLES = ('<office:automatic-styles><style:style style:name="tall" style:family="table-row">'
              '<style:table-row-properties style:row-height="1.2cm" style:use-optimal-row-height="false"/></style:style>'
              '<style:style style:name="shaded" style:family="table-cell" style:parent-style-name="Default">'
              '<style:table-cell-properties fo:background-color="#ffff99"/></style:style></office:automatic-styles>')
END_FORMULAS = {11: "[.C65536]"}  # column G: the last row
END_NAMES = {10: "Выше", 20: "SUM(ДоЗдесь)"}  # column H
MARKS_VALIDATIONS = ('<table:content-validations>'
                     '<table:content-validation table:name="whole" table:condition="of:cell-content-is-whole-number() and '
                     'cell-content()&gt;=0" table:allow-empty-cell="true" table:base-cell-address="\'Рейсы\'.D3"/>'
                     '<table:content-validation table:name="beside" table:condition="of:is-true-formula([.D3]&gt;=0)" '
                     'table:allow-empty-cell="true" table:base-cell-address="\'Рейсы\'.E3"/>'
                     '</table:content-validations>')
# The cells of lo_refs_phonetic's phonetic text, as rows (from 0) of column C.
PHONETIC_ROWS = ((2, 11), (20, 22), (29, 41))


def conditions(ranges):
    """A conditional format of the cells of `ranges` (C3:C42 as its text) by a formula of relative
    references."""
    target = " ".join("'Рейсы'.%s:'Рейсы'.%s" % tuple(r.split(":")) for r in ranges)
    return ('<calcext:conditional-formats><calcext:conditional-format calcext:target-range-address="%s">'
            '<calcext:condition calcext:apply-style-name="Default" calcext:value="formula-is([.C3]&gt;[.D3]*10)" '
            'calcext:base-cell-address="\'Рейсы\'.C3"/></calcext:conditional-format></calcext:conditional-formats>'
            % target)


def refs_fods(variant):
    """The trips of lo_refs; variant "filter" adds the autofilter, "marks" a comment, validations,
    a conditional format, a hyperlink and a page break, "end" the sheet's last row and the
    relative names, "phonetic" the conditional format of the cells of PHONETIC_ROWS."""
    marks, end = variant == "marks", variant == "end"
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
        elif end and r in END_FORMULAS:
            row.append(cell(None, END_FORMULAS[r]))
        elif r > 10:
            row.append(cell())
        if end and r in END_NAMES:
            row.append(cell(None, END_NAMES[r]))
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
    if end:  # rows 44 to 65535 empty, then the last row
        body += ('<table:table-row table:number-rows-repeated="%d"><table:table-cell/></table:table-row>'
                 '<table:table-row table:style-name="tall"><table:table-cell table:number-columns-repeated="2"/>'
                 '<table:table-cell table:style-name="shaded"/></table:table-row>' % (65535 - len(rows)))
    first = ('<table:table table:name="Рейсы" table:print-ranges="$\'Рейсы\'.$A$1:.$H$43">'
             '<table:table-column table:number-columns-repeated="8"/>%s%s%s</table:table>'
             % (header, body, conditions(["C3:C42"]) if marks else
                conditions(["C%d:C%d" % (a + 1, b + 1) for a, b in PHONETIC_ROWS]) if variant == "phonetic" else ""))
    names = ('<table:named-expressions><table:named-range table:name="Объёмы" '
             'table:base-cell-address="$\'Рейсы\'.$C$3" table:cell-range-address="$\'Рейсы\'.$C$3:.$C$42"/>%s'
             '</table:named-expressions>'
             % ('<table:named-range table:name="Выше" table:base-cell-address="$\'Рейсы\'.$H$4" '
                'table:cell-range-address="$\'Рейсы\'.C3"/>'
                '<table:named-range table:name="ДоЗдесь" table:base-cell-address="$\'Рейсы\'.$H$3" '
                'table:cell-range-address="$\'Рейсы\'.$C$3:.C3"/>' if end else ""))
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
            % (OFFICE, MARKS_STYLES if marks else END_STYLES if end else "", MARKS_VALIDATIONS if marks else "", first, table("Сводка", summary), names,
               filters if variant == "filter" else ""))


def edited_in_office(work, source, target, edit, what):
    """source with edit(document) done to it by LibreOffice over UNO, saved by it as an Excel
    97-2003 workbook as target; RuntimeError naming `what` when LibreOffice does not make it."""
    def run(desktop):
        document = desktop.loadComponentFromURL(office_edit.url(source), "_blank", 0, (office_edit.prop("Hidden", True),))
        edit(document)
        document.storeToURL(office_edit.url(target), (office_edit.prop("FilterName", "MS Excel 97"), office_edit.prop("Overwrite", True)))
        document.close(True)

    if office_edit.in_office(os.path.join(work, "uno-profile"), "make_ref_fixtures", run) != 0:
        raise RuntimeError("LibreOffice made no %s" % what)


def add_chart(work, source, target, sheet, place, anchor=None):
    """source with a chart "Объёмы" on its sheet `sheet` (from 0) of the first sheet's volumes and
    kilometres (C3:D42), at `place` (X, Y, width, height in 1/100 mm), saved by LibreOffice as
    target. anchor: the cell (column, row from 0) it is anchored to, so that it moves with the rows;
    none: it keeps its place on the page."""
    from com.sun.star.awt import Rectangle
    from com.sun.star.table import CellRangeAddress

    def chart(document):
        data = CellRangeAddress(Sheet=0, StartColumn=2, StartRow=2, EndColumn=3, EndRow=41)
        x, y, width, height = place
        host = document.Sheets.getByIndex(sheet)
        host.Charts.addNewByName("Объёмы", Rectangle(X=x, Y=y, Width=width, Height=height), (data,), False, False)
        if anchor:
            shapes = (host.DrawPage.getByIndex(k) for k in range(host.DrawPage.getCount()))
            frame = next(s for s in shapes if s.supportsService("com.sun.star.drawing.OLE2Shape") and s.PersistName == "Объёмы")
            frame.Anchor = host.getCellByPosition(*anchor)

    edited_in_office(work, source, target, chart, "chart")


def add_frame(work, source, target, place, anchor, flags):
    """source with a rectangle on its first sheet at `place` (X, Y, width, height in 1/100 mm),
    anchored to the cell `anchor` (column, row from 0), saved by LibreOffice as target with its
    anchor's flags made `flags` (LibreOffice 7.4 writes 0 for any shape anchored to a cell): 2
    (fSize) moves it with its cells but keeps its size, as Excel places a picture; 3 (fMove too)
    keeps its place on the page."""
    from com.sun.star.awt import Point, Size

    def frame(document):
        sheet = document.Sheets.getByIndex(0)
        shape = document.createInstance("com.sun.star.drawing.RectangleShape")
        sheet.DrawPage.add(shape)
        x, y, width, height = place
        shape.Position = Point(X=x, Y=y)
        shape.Size = Size(Width=width, Height=height)
        shape.Anchor = sheet.getCellByPosition(*anchor)

    edited_in_office(work, source, target, frame, "rectangle")
    with olefile.OleFileIO(target, write_mode=True) as ole:
        stream = bytearray(ole.openstream("Workbook").read())
        header = struct.pack("<HHI", 0, 0xF010, 18)  # OfficeArtClientAnchorSheet, its flags first
        if stream.count(header) != 1:
            raise RuntimeError("the rectangle's anchor is not found once")
        struct.pack_into("<H", stream, stream.index(header) + len(header), flags)
        ole.write_stream("Workbook", bytes(stream))


class Tokens(xlwt.ExcelFormula.Formula):
    """A formula given as its parsed tokens (rgce) and the data that follows them (rgcb), which
    xlwt writes into the FORMULA record as they are."""
    __slots__ = ["tokens", "extra"]

    def __init__(self, tokens, extra):  # xlwt's parser is not wanted: the tokens are given
        self.tokens, self.extra = tokens, extra

    def get_references(self):
        return [], []

    def rpn(self):
        return struct.pack("<H", len(self.tokens)) + self.tokens + self.extra


def area_token(first, last, column):
    """ptgArea (reference class) of rows first to last (from 0) of one column, relative."""
    return struct.pack("<BHHHH", 0x25, first, last, 0xC000 | column, 0xC000 | column)


def remembered_union():
    """SUM((C3:C42,D20:D30)) with its union remembered: ptgMemArea over the union's tokens, the
    areas it comes to (PtgExtraMem) after the tokens."""
    union = area_token(2, 41, 2) + area_token(19, 29, 3) + b"\x10"  # ptgUnion
    tokens = struct.pack("<BIH", 0x26, 0, len(union)) + union + b"\x15" + b"\x42\x01\x04\x00"  # ptgParen, SUM
    extra = struct.pack("<H", 2) + struct.pack("<4H", 2, 41, 2, 2) + struct.pack("<4H", 19, 29, 3, 3)
    return Tokens(tokens, extra)


def add_pivot(work, source, target, sheet, column):
    """source with the pivot table "Объёмы по АЗС" of the first sheet's A2:E42 on its sheet `sheet`
    (from 0) from row 1 of column `column` (from 0), saved by LibreOffice as target."""
    from com.sun.star.sheet.DataPilotFieldOrientation import DATA, ROW
    from com.sun.star.sheet.GeneralFunction import SUM
    from com.sun.star.table import CellAddress, CellRangeAddress

    def pivot(document):
        tables = document.Sheets.getByIndex(sheet).getDataPilotTables()
        descriptor = tables.createDataPilotDescriptor()
        descriptor.setSourceRange(CellRangeAddress(Sheet=0, StartColumn=0, StartRow=1, EndColumn=4, EndRow=41))
        fields = descriptor.getDataPilotFields()
        fields.getByIndex(1).Orientation = ROW  # the stations
        volumes = fields.getByIndex(2)
        volumes.Orientation = DATA
        volumes.Function = SUM
        tables.insertNewByName("Объёмы по АЗС", CellAddress(Sheet=sheet, Column=column, Row=0), descriptor)

    edited_in_office(work, source, target, pivot, "pivot table")


def with_phonetic_cells(source, target, rows):
    """source with a PHONETICINFO record in its first sheet, where Excel writes it (before the
    conditional formats): phonetic text in the default font, of any kind of characters, aligned
    left, shown on the cells of column C in `rows` (first and last row from 0)."""
    body = struct.pack("<HHH", 0, 0x0037, len(rows)) + b"".join(struct.pack("<HHHH", a, b, 2, 2) for a, b in rows)

    def change(globals_, sheets):
        excel_records.insert(sheets[0], 0x01B0, [(0x00EF, body)])
    excel_records.rewrite(source, target, change)


def add_controls(work, source, target):
    """source with a check box and a list box on its first sheet, linked to its cells (see the
    module's doc), anchored in rows that the tests' edits move and do not cut, saved by
    LibreOffice as target."""
    from com.sun.star.awt import Size
    from com.sun.star.beans import NamedValue
    from com.sun.star.table import CellAddress, CellRangeAddress

    def controls(document):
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

    edited_in_office(work, source, target, controls, "controls")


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


def xlwt_refs_book(path, variant=""):
    """xlwt_refs; variant "end" adds the formatted last row, "mem" the remembered union."""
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
    if variant == "end":
        trips.write(10, 6, xlwt.Formula("C65536"))
        trips.write(65535, 2, None, xlwt.easyxf("pattern: pattern solid, fore_colour light_yellow"))
    elif variant == "mem":
        trips.write(11, 6, remembered_union())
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
        for variant in ("", "filter", "marks", "end", "phonetic"):
            name = "lo_refs" + ("_" + variant if variant else "")
            source = os.path.join(work, name + ".fods")
            with open(source, "w", encoding="utf-8") as f:
                f.write(refs_fods(variant))
            shutil.move(converted(work, source, "xls:MS Excel 97", made, name), os.path.join(out, name + ".xls"))
        phonetic = os.path.join(out, "lo_refs_phonetic.xls")
        with_phonetic_cells(phonetic, phonetic, PHONETIC_ROWS)
        add_chart(work, os.path.join(out, "lo_refs.xls"), os.path.join(out, "lo_refs_chart.xls"), 1, (10000, 1000, 8000, 5000))
        add_chart(work, os.path.join(out, "lo_refs.xls"), os.path.join(out, "lo_refs_chart_here.xls"), 0,
                  (1000, 22000, 8000, 5000), (0, 48))
        for name, flags in (("lo_refs_frame.xls", 2), ("lo_refs_frame_fixed.xls", 3)):
            add_frame(work, os.path.join(out, "lo_refs.xls"), os.path.join(out, name), (12000, 4300, 3000, 8000), (7, 9), flags)
        add_pivot(work, os.path.join(out, "lo_refs.xls"), os.path.join(out, "lo_refs_pivot.xls"), 1, 3)
        add_pivot(work, os.path.join(out, "lo_refs.xls"), os.path.join(out, "lo_refs_pivot_here.xls"), 0, 9)
        add_controls(work, os.path.join(out, "lo_refs_chart_here.xls"), os.path.join(out, "lo_refs_objects.xls"))
        carried_on(os.path.join(out, "lo_refs_objects.xls"), os.path.join(out, "lo_refs_objects_continued.xls"))
        for name in ("refs", "refs_marks"):
            subprocess.run(["ssconvert", "--export-type=Gnumeric_Excel:excel_biff8", os.path.join(out, "lo_%s.xls" % name),
                            os.path.join(out, "gnumeric_%s.xls" % name)],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=300)
        for variant in ("", "end", "mem"):
            xlwt_refs_book(os.path.join(out, "xlwt_refs%s.xls" % ("_" + variant if variant else "")), variant)
        excel_records.add(os.path.join(out, "xlwt_refs.xls"), os.path.join(out, "excel_refs.xls"), "Book", short_colinfo=True)
    except (subprocess.CalledProcessError, subprocess.TimeoutExpired, RuntimeError, OSError, ValueError) as e:
        detail = getattr(e, "stderr", None)
        sys.stderr.write("make_ref_fixtures: %s%s\n" % (e, ": " + detail.decode(errors="replace") if detail else ""))
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
