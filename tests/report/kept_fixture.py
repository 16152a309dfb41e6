#!/usr/bin/python3
"""Writes a KPI workbook in use, as other programs make it: on the first sheet three days of
old rows (dates, a marker text, a number in the user's format "# ##0.00", a formula with a text
result beyond the KPI columns) and the user's own width of every column A..BG; a second sheet of
the user's with texts, a percentage, formulas with text and number results and widths of its own.

Usage: kept_fixture.py xlwt OUT.xls       python3-xlwt (default font Arial 10)
       kept_fixture.py gnumeric OUT.xls   Gnumeric's ssconvert (default font Sans 10), with the
                                          built-in names Print_Area and Sheet_Title of the first
                                          sheet and a name of the user's over the second sheet
       kept_fixture.py libreoffice OUT.xls  LibreOffice's export of a flat ODS file, with a print
                                          range of the first sheet and the user's name (the number
                                          format is LibreOffice's for grouped thousands)
       kept_fixture.py totals OUT.xls     LibreOffice's export of a sheet "Data" with old rows of
                                          18, 19, 21 and 22 December, litres in U3..U6 (1000, 2000,
                                          3000, 4000), their total U9 =SUM(U3:U6), U10 =U9/1000 and
                                          V9 ="всего "&U9, and a second sheet "Итоги" with
                                          A1 =Data!U6, A2 =SUM(Data!U3:U6) and A3 =A2*2, all with
                                          the results LibreOffice computed
       kept_fixture.py excel OUT.xls      xlwt's workbook given the records Excel writes in the
                                          globals and in every sheet, where Excel writes them
                                          (tests/xls/excel_records.py)
       kept_fixture.py excel-book OUT.xls the same in a stream named Book, not Workbook
Old rows hold 18.12.2026, 19.12.2026 and 20.12.2026 in column A.
"""
import os
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "xls"))
import excel_records  # noqa: E402  (the records Excel writes, where it writes them)

FIRST, SECOND = "2026", "Справка"
DAYS = [46374, 46375, 46376]  # 18..20 December 2026
MARKERS = ["первый", "второй", "третий"]
COLUMNS = 59  # A..BG


def width_points(col, sheet):
    """A width of the user's for each column, in points, none the same as its neighbour's."""
    return 20 + (col * 7 + sheet * 11) % 53 + (col % 4) * 0.25


def write_xlwt(out):
    import xlwt
    book = xlwt.Workbook()
    first = book.add_sheet(FIRST)
    date = xlwt.easyxf(num_format_str="dd.mm.yyyy")
    grouped = xlwt.easyxf(num_format_str="# ##0.00")
    first.write(0, 0, "Дата")
    for r, (day, marker) in enumerate(zip(DAYS, MARKERS), start=2):
        first.write(r, 0, day, date)
        first.write(r, 4, marker)
        first.write(r, 5, 1234.5 + r, grouped)
        first.write(r, 58, xlwt.Formula('"к"&"%d"' % r))
    for col in range(COLUMNS):
        first.col(col).width = int(width_points(col, 0) * 256 / 5.25)
    second = book.add_sheet(SECOND)
    second.write(0, 0, "доля")
    second.write(0, 1, 0.25, xlwt.easyxf(num_format_str="0.0%"))
    second.write(1, 0, xlwt.Formula('"итого "&"x"'))
    second.write(1, 1, xlwt.Formula("B1*2"))
    for col in range(4):
        second.col(col).width = int(width_points(col, 1) * 256 / 5.25)
    book.save(out)


GNUMERIC = """<?xml version="1.0" encoding="UTF-8"?>
<gnm:Workbook xmlns:gnm="http://www.gnumeric.org/v10.dtd">
  <gnm:SheetNameIndex><gnm:SheetName>%s</gnm:SheetName><gnm:SheetName>%s</gnm:SheetName></gnm:SheetNameIndex>
  <gnm:Names><gnm:Name><gnm:name>Доли</gnm:name><gnm:value>%s!$A$1:$B$2</gnm:value><gnm:position>A1</gnm:position></gnm:Name></gnm:Names>
  <gnm:Sheets>%s</gnm:Sheets>
</gnm:Workbook>
"""
SHEET = """<gnm:Sheet><gnm:Name>%s</gnm:Name><gnm:MaxCol>%d</gnm:MaxCol><gnm:MaxRow>%d</gnm:MaxRow>%s
  <gnm:Styles>%s</gnm:Styles>
  <gnm:Cols DefaultSizePts="48">%s</gnm:Cols>
  <gnm:Cells>%s</gnm:Cells></gnm:Sheet>"""
FIRST_NAMES = """<gnm:Names>
  <gnm:Name><gnm:name>Print_Area</gnm:name><gnm:value>%s!$A$1:$BE$5</gnm:value><gnm:position>A1</gnm:position></gnm:Name>
  <gnm:Name><gnm:name>Sheet_Title</gnm:name><gnm:value>%s!$A$1:$E$1</gnm:value><gnm:position>A1</gnm:position></gnm:Name>
</gnm:Names>"""


def style(col, row, fmt):
    return ('<gnm:StyleRegion startCol="%d" startRow="%d" endCol="%d" endRow="%d"><gnm:Style Format="%s"/>'
            '</gnm:StyleRegion>' % (col, row, col, row, escape(fmt, {'"': "&quot;"})))


def cell(col, row, value):
    if isinstance(value, str) and value.startswith("="):
        return '<gnm:Cell Row="%d" Col="%d">%s</gnm:Cell>' % (row, col, escape(value))
    kind = 60 if isinstance(value, str) else 40
    return '<gnm:Cell Row="%d" Col="%d" ValueType="%d">%s</gnm:Cell>' % (row, col, kind, escape(str(value)))


def cols(count, sheet):
    return "".join('<gnm:ColInfo No="%d" Unit="%s" HardSize="1"/>' % (c, width_points(c, sheet))
                   for c in range(count))


def write_gnumeric(out):
    cells, styles = [cell(0, 0, "Дата")], []
    for r, (day, marker) in enumerate(zip(DAYS, MARKERS), start=2):
        cells += [cell(0, r, day), cell(4, r, marker), cell(5, r, 1234.5 + r), cell(58, r, '="к"&"%d"' % r)]
        styles += [style(0, r, "dd.mm.yyyy"), style(5, r, "# ##0.00")]
    first = SHEET % (FIRST, COLUMNS, 5, FIRST_NAMES % (FIRST, FIRST), "".join(styles), cols(COLUMNS, 0),
                     "".join(cells))
    second = SHEET % (SECOND, 4, 2, "", style(1, 0, "0.0%"), cols(4, 1),
                      cell(0, 0, "доля") + cell(1, 0, 0.25) + cell(0, 1, '="итого "&"x"') + cell(1, 1, "=B1*2"))
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "kept.gnumeric")
        with open(source, "w", encoding="utf-8") as f:
            f.write(GNUMERIC % (FIRST, SECOND, SECOND, first + second))
        subprocess.run(["ssconvert", "--recalc", "--export-type=Gnumeric_Excel:excel_biff8", source, out],
                       check=True, capture_output=True)


ODS_NAMESPACES = " ".join('xmlns:%s="urn:oasis:names:tc:opendocument:xmlns:%s"' % pair for pair in [
    ("office", "office:1.0"), ("table", "table:1.0"), ("text", "text:1.0"), ("style", "style:1.0"),
    ("fo", "xsl-fo-compatible:1.0"), ("number", "datastyle:1.0"), ("of", "of:1.2")])
ODS_STYLES = (
    '<number:date-style style:name="N1"><number:day number:style="long"/><number:text>.</number:text>'
    '<number:month number:style="long"/><number:text>.</number:text><number:year number:style="long"/></number:date-style>'
    '<number:number-style style:name="N2"><number:number number:decimal-places="2" number:min-integer-digits="1" '
    'number:grouping="true"/></number:number-style>'
    '<number:percentage-style style:name="N3"><number:number number:decimal-places="1" number:min-integer-digits="1"/>'
    '<number:text>%</number:text></number:percentage-style>'
    '<style:style style:name="date" style:family="table-cell" style:data-style-name="N1"/>'
    '<style:style style:name="grouped" style:family="table-cell" style:data-style-name="N2"/>'
    '<style:style style:name="share" style:family="table-cell" style:data-style-name="N3"/>')


def ods_cell(value=None, formula=None, style=None):
    attrs = ['table:style-name="%s"' % style] if style else []
    if formula:
        attrs.append('table:formula="of:=%s"' % escape(formula, {'"': "&quot;"}))
    if isinstance(value, str) and value.startswith("date:"):
        attrs.append('office:value-type="date" office:date-value="%s"' % value[5:])
    elif isinstance(value, (int, float)):
        attrs.append('office:value-type="float" office:value="%r"' % value)
    elif value is not None:
        attrs.append('office:value-type="string" office:string-value="%s"' % escape(value, {'"': "&quot;"}))
    return "<table:table-cell %s/>" % " ".join(attrs)


def ods_table(name, sheet, count, rows, extra=""):
    columns = "".join('<table:table-column table:style-name="c%d-%d"/>' % (sheet, c) for c in range(count))
    body = "".join("<table:table-row>%s</table:table-row>" % "".join(r) for r in rows)
    return '<table:table table:name="%s"%s>%s%s</table:table>' % (name, extra, columns, body)


def export_with_libreoffice(document, out):
    """The flat ODS document saved by LibreOffice as an Excel 97 workbook."""
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "kept.fods")
        with open(source, "w", encoding="utf-8") as f:
            f.write(document)
        subprocess.run(["soffice", "--headless", "--norestore", "--nologo", "--nolockcheck",
                        "-env:UserInstallation=file://" + os.path.join(tmp, "profile"),
                        "--convert-to", "xls:MS Excel 97", "--outdir", tmp, source],
                       check=True, capture_output=True, timeout=300)
        os.replace(os.path.join(tmp, "kept.xls"), out)


def ods_document(styles, tables):
    return ('<?xml version="1.0" encoding="UTF-8"?><office:document %s office:version="1.2" '
            'office:mimetype="application/vnd.oasis.opendocument.spreadsheet">'
            '<office:automatic-styles>%s%s</office:automatic-styles><office:body><office:spreadsheet>%s'
            '</office:spreadsheet></office:body></office:document>' % (ODS_NAMESPACES, ODS_STYLES, styles, tables))


def write_totals(out):
    first = [[ods_cell("Дата")], []]
    for day, marker, litres in (("2026-12-18", "первый", 1000), ("2026-12-19", "второй", 2000),
                                ("2026-12-21", "дата отчёта", 3000), ("2026-12-22", "позже", 4000)):
        first.append([ods_cell("date:" + day, style="date"), ods_cell(), ods_cell(), ods_cell(), ods_cell(marker)] +
                     [ods_cell()] * 15 + [ods_cell(litres)])
    first += [[], []]
    first.append([ods_cell()] * 20 + [ods_cell(10000, formula="SUM([.U3:.U6])"),
                                      ods_cell("всего 10000", formula='"всего "&[.U9]')])
    first.append([ods_cell()] * 20 + [ods_cell(10, formula="[.U9]/1000")])
    second = [[ods_cell(4000, formula="[$Data.U6]")], [ods_cell(10000, formula="SUM([$Data.U3:.U6])")],
              [ods_cell(20000, formula="[.A2]*2")]]
    widths = "".join('<style:style style:name="c%d-%d" style:family="table-column"><style:table-column-properties '
                     'style:column-width="40pt"/></style:style>' % (s, c) for s, count in ((0, 22), (1, 1))
                     for c in range(count))
    export_with_libreoffice(ods_document(widths, ods_table("Data", 0, 22, first) + ods_table("Итоги", 1, 1, second)),
                            out)


def write_libreoffice(out):
    widths = "".join('<style:style style:name="c%d-%d" style:family="table-column"><style:table-column-properties '
                     'style:column-width="%spt"/></style:style>' % (s, c, width_points(c, s))
                     for s, count in ((0, COLUMNS), (1, 4)) for c in range(count))
    first = [[ods_cell("Дата")], []]
    for r, (day, marker) in enumerate(zip(["2026-12-18", "2026-12-19", "2026-12-20"], MARKERS), start=2):
        first.append([ods_cell("date:" + day, style="date"), ods_cell(), ods_cell(), ods_cell(), ods_cell(marker),
                      ods_cell(1234.5 + r, style="grouped")] + [ods_cell()] * 52 +
                     [ods_cell("к%d" % r, formula='"к"&"%d"' % r)])
    second = [[ods_cell("доля"), ods_cell(0.25, style="share")],
              [ods_cell("итого x", formula='"итого "&"x"'), ods_cell(0.5, formula="[.B1]*2")]]
    names = ('<table:named-expressions><table:named-range table:name="Доли" table:base-cell-address="$\'%s\'.$A$1" '
             'table:cell-range-address="$\'%s\'.$A$1:.$B$2"/></table:named-expressions>' % (SECOND, SECOND))
    export_with_libreoffice(
        ods_document(widths, ods_table(FIRST, 0, COLUMNS, first,
                                       ' table:print-ranges="\'%s\'.A1:\'%s\'.BE5"' % (FIRST, FIRST)) +
                     ods_table(SECOND, 1, 4, second) + names), out)


def write_excel(out, stream="Workbook"):
    with tempfile.TemporaryDirectory() as tmp:
        made = os.path.join(tmp, "xlwt.xls")
        write_xlwt(made)
        excel_records.add(made, out, stream, short_colinfo=False)


if __name__ == "__main__":
    {"xlwt": write_xlwt, "gnumeric": write_gnumeric, "libreoffice": write_libreoffice, "totals": write_totals,
     "excel": write_excel,
     "excel-book": lambda out: write_excel(out, "Book")}[sys.argv[1]](sys.argv[2])
