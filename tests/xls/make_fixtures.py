#!/usr/bin/python3
"""Makes the workbooks the engine's tests and its fuzzer start from, with the programs that
write them in real life: LibreOffice (Excel 97-2003 and Excel 95), Gnumeric's ssconvert, and
python3-xlwt. Nothing is kept in the repository.

Usage: make_fixtures.py FOLDER LARGE_FOLDER
    writes into FOLDER (small workbooks, also the fuzzer's seeds):
      lo_sheets.xls   LibreOffice: three sheets with Cyrillic names, numbers, texts, a date,
                      formulas (one across sheets, one with a text result), a merge, a comment,
                      600 distinct texts (the string table goes on in CONTINUE records)
      gnumeric.xls    Gnumeric's ssconvert of lo_sheets
      gnumeric_dual.xls  Gnumeric's file for Excel 97 and 95 at once: a Workbook and a Book stream
      gnumeric_excel95.xls  Gnumeric's Excel 5.0/95 file of lo_sheets (a Book stream, BIFF5)
      xlwt.xls        python3-xlwt: two sheets with Cyrillic names, a formula, a merge
      lo_rows.xls     LibreOffice: a first sheet whose rows can be inserted and deleted: a merged
                      title, formatted headings (bold, fill, borders, wrap, alignment), 60 trips
                      (dates, repeated texts, numbers with two decimals, whole numbers, booleans,
                      formatted blanks), a taller row, a merge across rows, column widths; no
                      formulas, nothing else that refers to rows; a second sheet of numbers
      gnumeric_rows.xls  Gnumeric's ssconvert of lo_rows
      xlwt_rows.xls   python3-xlwt: the same kind of sheet, with errors and a text in two fonts
      lo_formulas.xls LibreOffice: a first sheet with a shared formula (SHRFMLA) over B1:B4, an
                      array formula (ARRAY) over C1:C2 and a formula with a text result
      lo_rows_comment.xls, lo_rows_validation.xls, lo_rows_name.xls, lo_rows_reference.xls
                      lo_rows with what row edits cannot carry yet: a comment on the first sheet,
                      a validation of its cells, a named range of its cells, a formula of the
                      second sheet that refers to it
      lo_features.xls LibreOffice: what a workbook in use holds besides its cells: three sheets
                      with Cyrillic names, formulas with number and text results, a shared formula,
                      a named range and a print area, a merge, a comment, hyperlinks, a conditional
                      format, a data validation, an embedded chart, a hidden column and a hidden
                      row, print settings (landscape, margins, scale, header and footer)
      gnumeric_features.xls  Gnumeric's ssconvert of lo_features
      xlwt_features.xls  python3-xlwt: frozen panes, a hidden column and row, print settings,
                      formulas with text results and over sheets, a HYPERLINK formula
      xlwt_formula_limits.xls  python3-xlwt: formulas nested 200 deep, areas of the whole sheet,
                      a cycle, a chain of 300 formulas (the fuzzer's seed for the evaluator)
    and into LARGE_FOLDER:
      lo_large.xls    LibreOffice: 20 000 rows of numbers, over 6.8 MB (the container needs DIFAT sectors)
    exit 1 with the reason on stderr when a program fails.
"""
import os
import shutil
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape

import xlwt

OFFICE = "urn:oasis:names:tc:opendocument:xmlns:office:1.0"
NAMESPACES = ('xmlns:office="%s" '
              'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
              'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
              'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
              'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
              'xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" '
              'xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" '
              'xmlns:dc="http://purl.org/dc/elements/1.1/" '
              'xmlns:xlink="http://www.w3.org/1999/xlink" '
              'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
              'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
              'xmlns:chart="urn:oasis:names:tc:opendocument:xmlns:chart:1.0" '
              'xmlns:config="urn:oasis:names:tc:opendocument:xmlns:config:1.0" '
              'xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0"' % OFFICE)


def cell(value=None, formula=None, columns=1, comment=None, style=None, rows=1, validation=None):
    attrs = []
    if formula:
        attrs.append('table:formula="of:=%s"' % escape(formula, {'"': "&quot;"}))
    if style:
        attrs.append('table:style-name="%s"' % style)
    if validation:
        attrs.append('table:content-validation-name="%s"' % validation)
    if isinstance(value, bool):
        attrs.append('office:value-type="boolean" office:boolean-value="%s"' % ("true" if value else "false"))
    elif isinstance(value, (int, float)):
        attrs.append('office:value-type="float" office:value="%r"' % value)
    elif isinstance(value, str) and value.startswith("date:"):
        attrs.append('office:value-type="date" office:date-value="%s"' % value[5:])
    elif value is not None:
        attrs.append('office:value-type="string"')
    if columns > 1 or rows > 1:
        attrs.append('table:number-columns-spanned="%d" table:number-rows-spanned="%d"' % (columns, rows))
    body = ""
    if comment:
        body += "<office:annotation><dc:creator>Диспетчер</dc:creator><text:p>%s</text:p></office:annotation>" % escape(comment)
    if isinstance(value, str) and not value.startswith("date:"):
        body += "<text:p>%s</text:p>" % escape(value)
    xml = "<table:table-cell %s>%s</table:table-cell>" % (" ".join(attrs), body)
    return xml + COVERED * (columns - 1)


COVERED = "<table:covered-table-cell/>"


def table(name, rows):
    return '<table:table table:name="%s">%s</table:table>' % (
        escape(name, {'"': "&quot;"}),
        "".join("<table:table-row>%s</table:table-row>" % "".join(r) for r in rows))


def sheets_fods():
    trips = [[cell("Дата"), cell("АЗС"), cell("Объём, м³"), cell("Км")]]
    for i in range(1, 41):
        trips.append([cell("date:2026-12-%02d" % (i % 28 + 1)), cell("АЗС №%d, Северная" % i),
                      cell(1000 + i * 12.25), cell(i * 7)])
    trips.append([cell("Итого"), cell(None), cell(None, "SUM([.C2:.C41])"), cell(None, "SUM([.D2:.D41])")])
    summary = [
        [cell("Отчёт по КПЭ доставки", columns=3, comment="Сводка за декабрь")],
        [cell("Рейсов"), cell(None, "COUNT(['Рейсы'.C2:.C41])"), cell(None, 'IF([.B2]>10;"много";"мало")')],
        [cell("Доля"), cell(0.375), cell(-12345.678)],
    ]
    # Enough distinct strings that the string table continues in CONTINUE records.
    stations = [[cell("АЗС №%d, улица Нефтяников, дом %d" % (i, i * 3)), cell(i)] for i in range(1, 601)]
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            '<office:document %s '
            'office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">'
            '<office:body><office:spreadsheet>%s%s%s</office:spreadsheet></office:body></office:document>'
            % (NAMESPACES, table("Рейсы", trips), table("Сводка 2026", summary), table("Станции", stations)))


def large_csv(path, rows=20000, columns=30):
    with open(path, "w", encoding="utf-8") as f:
        for r in range(rows):
            f.write(",".join("%d.%03d" % (r, (r * 31 + c * 7) % 1000 + 1) for c in range(columns)) + "\n")


def soffice(work, source, target_filter, outdir, infilter=None):
    """Converts source (a path or a list of them) into outdir with a private LibreOffice profile."""
    profile = os.path.join(work, "profile")
    args = ["soffice", "--headless", "--norestore", "--nologo", "--nolockcheck",
            "-env:UserInstallation=file://" + profile]
    if infilter:
        args.append("--infilter=" + infilter)
    args += ["--convert-to", target_filter, "--outdir", outdir] + (source if isinstance(source, list) else [source])
    env = dict(os.environ, LC_ALL="C.UTF-8")
    subprocess.run(args, check=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=300)


def converted(work, source, target_filter, outdir, name, infilter=None):
    soffice(work, source, target_filter, outdir, infilter)
    produced = os.path.join(outdir, os.path.splitext(os.path.basename(source))[0] + ".xls")
    if not os.path.exists(produced):
        raise RuntimeError("LibreOffice made no %s from %s" % (name, source))
    return produced


def xlwt_book(path):
    book = xlwt.Workbook(encoding="utf-8")
    trips = book.add_sheet("Рейсы")
    trips.write(0, 0, "Дата")
    trips.write(0, 1, "Объём")
    for r in range(1, 30):
        trips.write(r, 0, "Рейс %d" % r)
        trips.write(r, 1, r * 1.5)
    trips.write(30, 1, xlwt.Formula("SUM(B2:B30)"))
    trips.write_merge(31, 31, 0, 2, "Итог за месяц")
    other = book.add_sheet("Сводка")
    other.write(0, 0, 42)
    book.save(path)


ROWS_STYLES = (
    '<office:automatic-styles>'
    '<number:date-style style:name="N1"><number:day number:style="long"/><number:text>.</number:text>'
    '<number:month number:style="long"/><number:text>.</number:text><number:year number:style="long"/></number:date-style>'
    '<number:number-style style:name="N2"><number:number number:decimal-places="2" number:min-integer-digits="1"/>'
    '</number:number-style>'
    '<style:style style:name="head" style:family="table-cell"><style:table-cell-properties fo:background-color="#c0c0c0" '
    'fo:border="0.06pt solid #000000" fo:wrap-option="wrap" style:vertical-align="middle"/>'
    '<style:paragraph-properties fo:text-align="center"/><style:text-properties fo:font-weight="bold"/></style:style>'
    '<style:style style:name="date" style:family="table-cell" style:data-style-name="N1"/>'
    '<style:style style:name="money" style:family="table-cell" style:data-style-name="N2">'
    '<style:table-cell-properties fo:border-bottom="0.06pt solid #000000"/></style:style>'
    '<style:style style:name="grey" style:family="table-cell"><style:table-cell-properties fo:background-color="#969696"/>'
    '</style:style>'
    '<style:style style:name="tall" style:family="table-row"><style:table-row-properties style:row-height="0.4in" '
    'style:use-optimal-row-height="false"/></style:style>'
    '<style:style style:name="wide" style:family="table-column"><style:table-column-properties style:column-width="1.5in"/>'
    '</style:style>'
    '<style:style style:name="narrow" style:family="table-column"><style:table-column-properties style:column-width="0.7in"/>'
    '</style:style>'
    '</office:automatic-styles>')


def rows_fods(variant):
    """The trips sheet of lo_rows; variant adds what row edits cannot carry yet."""
    rows = [[cell("Рейсы за декабрь 2026", style="head", columns=5)],
            [cell(t, style="head") for t in ("Дата", "АЗС", "Объём, м³", "Км", "Отметка")]]
    for i in range(60):
        if i % 5 == 0:
            mark = cell(style="grey")
        elif i == 37:
            mark = cell("Ремонт", rows=3)
        elif i in (38, 39):
            mark = COVERED
        elif i % 3 == 0:
            mark = cell(i % 2 == 0)
        else:
            mark = cell()
        comment = "Проверить объём" if variant == "comment" and i == 2 else None
        validation = "whole" if variant == "validation" and i < 10 else None
        rows.append([cell("date:2026-12-%02d" % (i % 28 + 1), style="date"), cell("АЗС №%d, Северная" % (i % 7)),
                     cell(1000 + i * 12.25, style="money", comment=comment), cell(i * 7, validation=validation), mark])
    rows.append([cell(), cell("Итого")])
    rows.append([])
    rows.append([cell(), cell(), cell(style="grey")])
    row_xml = "".join('<table:table-row%s>%s</table:table-row>' % (' table:style-name="tall"' if n == 19 else "", "".join(r))
                      for n, r in enumerate(rows))
    columns = ('<table:table-column table:style-name="narrow"/><table:table-column table:style-name="wide"/>'
               '<table:table-column table:style-name="narrow" table:number-columns-repeated="3"/>')
    summary = [[cell("Рейсов"), cell(60)], [cell("Станций"), cell(7)]]
    if variant == "reference":
        summary.append([cell("Км всего"), cell(12390, formula="SUM([$'Рейсы'.D3:.D62])")])
    extra = ""
    if variant == "validation":
        extra += ('<table:content-validations><table:content-validation table:name="whole" '
                  'table:condition="of:cell-content-is-whole-number() and cell-content()&gt;=0" '
                  'table:allow-empty-cell="true" table:base-cell-address="\'Рейсы\'.D3"/></table:content-validations>')
    names = ""
    if variant == "name":
        names = ('<table:named-expressions><table:named-range table:name="Объёмы" '
                 'table:base-cell-address="$\'Рейсы\'.$C$3" table:cell-range-address="$\'Рейсы\'.$C$3:.$C$62"/>'
                 '</table:named-expressions>')
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            '<office:document %s '
            'office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">%s'
            '<office:body><office:spreadsheet>%s<table:table table:name="Рейсы">%s%s</table:table>%s%s'
            '</office:spreadsheet></office:body></office:document>'
            % (NAMESPACES, ROWS_STYLES, extra, columns, row_xml,
               table("Сводка", summary), names))


def formulas_fods():
    rows = [[cell(1), cell(2, formula="[.A1]*2"),
             '<table:table-cell table:formula="of:=[.A1:.A2]*3" table:number-matrix-columns-spanned="1" '
             'table:number-matrix-rows-spanned="2" office:value-type="float" office:value="3"/>',
             cell("много", formula='IF([.A1]>0;"много";"мало")')]]
    for r in range(2, 5):
        rows.append([cell(r), cell(r * 2, formula="[.A%d]*2" % r)] + ([cell(6)] if r == 2 else []))
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            '<office:document %s '
            'office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">'
            '<office:body><office:spreadsheet>%s</office:spreadsheet></office:body></office:document>'
            % (NAMESPACES, table("Формулы", rows)))


def config(name, kind, value):
    return '<config:config-item config:name="%s" config:type="%s">%s</config:config-item>' % (name, kind, value)


def features_fods():
    """lo_features: what a workbook in use holds besides its cells."""
    frozen = "".join(config(n, t, v) for n, t, v in (
        ("HorizontalSplitMode", "short", 2), ("VerticalSplitMode", "short", 2), ("HorizontalSplitPosition", "int", 1),
        ("VerticalSplitPosition", "int", 2), ("ActiveSplitRange", "short", 2), ("PositionLeft", "int", 0),
        ("PositionRight", "int", 1), ("PositionTop", "int", 0), ("PositionBottom", "int", 2)))
    settings = ('<office:settings><config:config-item-set config:name="ooo:view-settings">'
                '<config:config-item-map-indexed config:name="Views"><config:config-item-map-entry>'
                + config("ViewId", "string", "view1") +
                '<config:config-item-map-named config:name="Tables"><config:config-item-map-entry config:name="Рейсы">'
                + frozen + '</config:config-item-map-entry></config:config-item-map-named>'
                + config("ActiveTable", "string", "Рейсы") +
                '</config:config-item-map-entry></config:config-item-map-indexed></config:config-item-set></office:settings>')
    styles = ('<office:styles><style:style style:name="Высокий" style:family="table-cell" style:parent-style-name="Default">'
              '<style:table-cell-properties fo:background-color="#ffcc99"/><style:text-properties fo:font-weight="bold"/>'
              '</style:style></office:styles>'
              '<office:automatic-styles>'
              '<number:number-style style:name="N2"><number:number number:decimal-places="2" number:min-integer-digits="1"/>'
              '</number:number-style>'
              '<style:style style:name="money" style:family="table-cell" style:data-style-name="N2"/>'
              '<style:style style:name="wide" style:family="table-column"><style:table-column-properties style:column-width="1.6in"/>'
              '</style:style>'
              '<style:style style:name="narrow" style:family="table-column"><style:table-column-properties style:column-width="0.8in"/>'
              '</style:style>'
              '<style:page-layout style:name="pm1"><style:page-layout-properties style:print-orientation="landscape" '
              'fo:page-width="29.7cm" fo:page-height="21cm" fo:margin-top="1.5cm" fo:margin-bottom="1.2cm" '
              'fo:margin-left="2cm" fo:margin-right="1cm" style:scale-to="85%" style:print="grid headers"/>'
              '<style:header-style><style:header-footer-properties fo:min-height="0.6cm"/></style:header-style>'
              '<style:footer-style><style:header-footer-properties fo:min-height="0.6cm"/></style:footer-style>'
              '</style:page-layout>'
              '<style:style style:name="printed" style:family="table" style:master-page-name="Печать">'
              '<style:table-properties table:display="true"/></style:style>'
              '</office:automatic-styles>'
              '<office:master-styles><style:master-page style:name="Печать" style:page-layout-name="pm1">'
              '<style:header><text:p>КПЭ доставки</text:p></style:header>'
              '<style:footer><text:p>Страница <text:page-number>1</text:page-number></text:p></style:footer>'
              '</style:master-page></office:master-styles>')
    rows = [[cell("Рейсы за декабрь 2026", columns=3)],
            [cell(t) for t in ("Дата", "АЗС", "Объём, м³", "Км", "Двойной км", "Оценка", "Ссылка")]]
    for i in range(12):
        r = i + 3
        link = ('<table:table-cell office:value-type="string"><text:p><text:a xlink:type="simple" '
                'xlink:href="https://example.org/azs/%d">АЗС №%d на карте</text:a></text:p></table:table-cell>' % (i, i))
        rows.append([cell("date:2026-12-%02d" % (i + 1)),
                     cell("АЗС №%d, Северная" % i, comment="Проверено" if i == 4 else None),
                     cell(1000 + i * 25.5, style="money"), cell(i * 7, validation="whole"),
                     cell(i * 14, formula="[.D%d]*2" % r),
                     cell("много" if i * 7 > 40 else "мало", formula='IF([.D%d]>40;"много";"мало")' % r), link])
    rows.append([cell("Итого"), cell(None), cell(None, "SUM([.C3:.C14])"), cell(None, "SUM([.D3:.D14])")])
    row_xml = "".join('<table:table-row%s>%s</table:table-row>'
                      % (' table:visibility="collapse"' if n == 8 else "", "".join(r)) for n, r in enumerate(rows))
    columns = ('<table:table-column table:style-name="narrow"/><table:table-column table:style-name="wide"/>'
               '<table:table-column table:style-name="narrow" table:number-columns-repeated="3"/>'
               '<table:table-column table:style-name="narrow" table:visibility="collapse"/>'
               '<table:table-column table:style-name="wide"/>')
    validations = ('<table:content-validations><table:content-validation table:name="whole" '
                   'table:condition="of:cell-content-is-whole-number() and cell-content()&gt;=0" '
                   'table:allow-empty-cell="true" table:base-cell-address="\'Рейсы\'.D3"/></table:content-validations>')
    conditions = ('<calcext:conditional-formats><calcext:conditional-format calcext:target-range-address="\'Рейсы\'.C3:\'Рейсы\'.C14">'
                  '<calcext:condition calcext:apply-style-name="Высокий" calcext:value="&gt;1200" '
                  'calcext:base-cell-address="\'Рейсы\'.C3"/></calcext:conditional-format></calcext:conditional-formats>')
    trips = ('<table:table table:name="Рейсы" table:style-name="printed" '
             'table:print-ranges="\'Рейсы\'.A1:\'Рейсы\'.G15">%s%s%s</table:table>' % (columns, row_xml, conditions))
    chart = ('<draw:frame draw:z-index="0" draw:name="Объёмы по дням" svg:width="10cm" svg:height="6cm" svg:x="0cm" svg:y="0cm" '
             'table:end-cell-address="\'Сводка 2026\'.H14" table:end-x="0cm" table:end-y="0cm">'
             '<draw:object draw:notify-on-update-of-ranges="\'Рейсы\'.C3:\'Рейсы\'.C14">'
             '<office:document office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.chart">'
             '<office:body><office:chart><chart:chart chart:class="chart:bar" svg:width="10cm" svg:height="6cm">'
             '<chart:plot-area table:cell-range-address="\'Рейсы\'.C3:\'Рейсы\'.C14" chart:data-source-has-labels="none">'
             '<chart:axis chart:dimension="x" chart:name="primary-x"/><chart:axis chart:dimension="y" chart:name="primary-y"/>'
             '<chart:series chart:values-cell-range-address="\'Рейсы\'.C3:\'Рейсы\'.C14" chart:class="chart:bar"/>'
             '</chart:plot-area></chart:chart></office:chart></office:body></office:document></draw:object></draw:frame>')
    summary = ('<table:table table:name="Сводка 2026"><table:table-row>'
               '<table:table-cell office:value-type="string"><text:p>Рейсов</text:p></table:table-cell>%s'
               '<table:table-cell>%s</table:table-cell></table:table-row><table:table-row>%s%s</table:table-row></table:table>'
               % (cell(12, formula="COUNT(['Рейсы'.C3:.C14])"), chart, cell("Объём"), cell(None, "SUM(Объёмы)")))
    notes = table("Заметки", [[cell("Книга для проверки копий")], [cell("Вторая строка")]])
    names = ('<table:named-expressions><table:named-range table:name="Объёмы" '
             'table:base-cell-address="$\'Рейсы\'.$C$3" table:cell-range-address="$\'Рейсы\'.$C$3:.$C$14"/>'
             '</table:named-expressions>')
    return ('<?xml version="1.0" encoding="UTF-8"?><office:document %s office:version="1.2" '
            'office:mimetype="application/vnd.oasis.opendocument.spreadsheet">%s%s'
            '<office:body><office:spreadsheet>%s%s%s%s%s</office:spreadsheet></office:body></office:document>'
            % (NAMESPACES, settings, styles, validations, trips, summary, notes, names))


def xlwt_features_book(path):
    """xlwt_features: frozen panes, hidden columns and rows, print settings, formulas over sheets."""
    book = xlwt.Workbook(encoding="utf-8")
    trips = book.add_sheet("Рейсы")
    head = xlwt.easyxf("font: bold on; align: horiz center")
    trips.write_merge(0, 0, 0, 3, "Рейсы за декабрь 2026", head)
    for c, title in enumerate(("Дата", "АЗС", "Объём, м³", "Км", "Оценка", "Скрытый")):
        trips.write(1, c, title, head)
    for i in range(12):
        r = i + 2
        trips.write(r, 0, 46357 + i, xlwt.easyxf(num_format_str="DD.MM.YYYY"))
        trips.write(r, 1, "АЗС №%d, Северная" % i)
        trips.write(r, 2, 1000 + i * 25.5, xlwt.easyxf(num_format_str="0.00"))
        trips.write(r, 3, i * 7)
        trips.write(r, 4, xlwt.Formula('IF(D%d>40,"много","мало")' % (r + 1)))
        trips.write(r, 5, xlwt.Formula("D%d*2" % (r + 1)))
    trips.write(14, 1, xlwt.Formula('HYPERLINK("https://example.org/azs";"Карта АЗС")'))
    trips.col(5).hidden = True
    trips.row(6).hidden = True
    trips.col(1).width = 6000
    trips.panes_frozen = True
    trips.horz_split_pos = 2
    trips.vert_split_pos = 1
    trips.portrait = False
    trips.print_grid = True
    trips.header_str = b"&C&A"  # the sheet's name; xlwt takes only ASCII bytes here
    trips.footer_str = b"&P / &N"
    trips.top_margin = 0.8
    trips.left_margin = 0.5
    summary = book.add_sheet("Сводка 2026")
    summary.write(0, 0, "Объём")
    summary.write(0, 1, xlwt.Formula("SUM('Рейсы'!C3:C14)"))
    summary.write(1, 0, "Оценка")
    summary.write(1, 1, xlwt.Formula("'Рейсы'!E5"))
    book.save(path)


def xlwt_rows_book(path):
    book = xlwt.Workbook(encoding="utf-8")
    trips = book.add_sheet("Рейсы")
    head = xlwt.easyxf("font: bold on; pattern: pattern solid, fore_colour gray25; "
                       "borders: left thin, right thin, top thin, bottom thin; align: horiz center, vert center, wrap on")
    date = xlwt.easyxf(num_format_str="DD.MM.YYYY")
    money = xlwt.easyxf("borders: bottom thin", num_format_str="0.00")
    grey = xlwt.easyxf("pattern: pattern solid, fore_colour grey50")
    trips.write_merge(0, 0, 0, 4, "Рейсы за декабрь 2026", head)
    for c, title in enumerate(("Дата", "АЗС", "Объём, м³", "Км", "Отметка")):
        trips.write(1, c, title, head)
    for i in range(60):
        r = 2 + i
        trips.write(r, 0, 46357 + i % 28, date)
        trips.write(r, 1, "АЗС №%d, Северная" % (i % 7))
        trips.write(r, 2, 1000 + i * 12.25, money)
        trips.write(r, 3, i * 7)
        if i % 5 == 0:
            trips.write(r, 4, None, grey)
        elif i == 37:
            trips.write_merge(r, r + 2, 4, 4, "Ремонт")
        elif i in (38, 39):
            pass
        elif i % 11 == 0:
            trips.row(r).set_cell_error(4, "#DIV/0!")
        elif i % 3 == 0:
            trips.write(r, 4, i % 2 == 0)
    bold = xlwt.Font()
    bold.bold = True
    trips.write_rich_text(62, 1, [("Итого ", bold), "по станциям"])
    trips.write(64, 2, None, grey)
    trips.row(19).height_mismatch = True
    trips.row(19).height = 600
    for c, width in enumerate((2600, 5500, 2600, 2600, 2600)):
        trips.col(c).width = width
    summary = book.add_sheet("Сводка")
    summary.write(0, 0, "Рейсов")
    summary.write(0, 1, 60)
    book.save(path)


def xlwt_nan_book(path):
    """A NUMBER cell holding a NaN (xlwt writes the float's bits as they are), which the engine
    writes back as it read it: a seed of the .xls fuzzer, which once took it for a changed cell."""
    import xlwt
    book = xlwt.Workbook()
    sheet = book.add_sheet("Рейсы")
    sheet.write(0, 0, "Дата")
    sheet.write(1, 0, float("nan"))
    sheet.write(1, 1, 1.5)
    book.save(path)


def xlwt_formula_limits_book(path):
    """What the formula evaluator must survive in bounded time and memory: formulas nested 200
    deep, areas of the whole sheet, a cycle, a chain of 300 formulas each waiting on the one below
    it: a seed of the .xls fuzzer, whose edit of A1 and rows makes them all be worked out anew."""
    import xlwt
    sys.setrecursionlimit(20000)  # xlwt's parser descends a dozen calls for each level of nesting
    book = xlwt.Workbook()
    sheet = book.add_sheet("Формулы")
    sheet.write(0, 0, 1)
    sheet.write(1, 0, 2.5)
    sheet.write(0, 1, xlwt.Formula("ABS(" * 200 + "A2" + ")" * 200))
    sheet.write(1, 1, xlwt.Formula("(" * 200 + "A1+1" + ")" * 200))
    sheet.write(0, 2, xlwt.Formula("SUM(A1:IV65536)"))
    sheet.write(1, 2, xlwt.Formula("COUNTBLANK(A1:IV65536)"))
    sheet.write(2, 2, xlwt.Formula("VLOOKUP(2.5,A1:B65536,2,0)"))
    sheet.write(0, 3, xlwt.Formula("D2+1"))
    sheet.write(1, 3, xlwt.Formula("D1+A1"))
    for r in range(300):
        sheet.write(r, 4, xlwt.Formula("E%d+A1" % (r + 2)))
    book.save(path)


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: make_fixtures.py FOLDER LARGE_FOLDER\n")
        return 2
    out, large = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    os.makedirs(large, exist_ok=True)
    work = tempfile.mkdtemp(prefix="kpi-xls-fixtures-")
    try:
        sources = os.path.join(work, "sources")
        made = os.path.join(work, "made")
        os.makedirs(sources)
        os.makedirs(made)
        fods = os.path.join(sources, "sheets.fods")
        with open(fods, "w", encoding="utf-8") as f:
            f.write(sheets_fods())
        shutil.move(converted(work, fods, "xls:MS Excel 97", made, "lo_sheets"), os.path.join(out, "lo_sheets.xls"))

        csv = os.path.join(sources, "large.csv")
        large_csv(csv)
        shutil.move(converted(work, csv, "xls:MS Excel 97", made, "lo_large", infilter="CSV:44,34,76,1"),
                    os.path.join(large, "lo_large.xls"))

        for name, exporter in (("gnumeric.xls", "excel_biff8"), ("gnumeric_dual.xls", "excel_dsf"),
                               ("gnumeric_excel95.xls", "excel_biff7")):
            subprocess.run(["ssconvert", "--export-type=Gnumeric_Excel:" + exporter,
                            os.path.join(out, "lo_sheets.xls"), os.path.join(out, name)],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=300)
        xlwt_book(os.path.join(out, "xlwt.xls"))
        xlwt_nan_book(os.path.join(out, "xlwt_nan.xls"))
        xlwt_formula_limits_book(os.path.join(out, "xlwt_formula_limits.xls"))

        variants = ("", "comment", "validation", "name", "reference")
        rows_sources = [os.path.join(sources, "lo_formulas.fods"), os.path.join(sources, "lo_features.fods")]
        with open(rows_sources[0], "w", encoding="utf-8") as f:
            f.write(formulas_fods())
        with open(rows_sources[1], "w", encoding="utf-8") as f:
            f.write(features_fods())
        for variant in variants:
            name = "lo_rows" + ("_" + variant if variant else "")
            rows_sources.append(os.path.join(sources, name + ".fods"))
            with open(rows_sources[-1], "w", encoding="utf-8") as f:
                f.write(rows_fods(variant))
        soffice(work, rows_sources, "xls:MS Excel 97", made)
        for source in rows_sources:
            produced = os.path.join(made, os.path.splitext(os.path.basename(source))[0] + ".xls")
            if not os.path.exists(produced):
                raise RuntimeError("LibreOffice made no %s" % os.path.basename(produced))
            shutil.move(produced, os.path.join(out, os.path.basename(produced)))
        for source, name in (("lo_rows.xls", "gnumeric_rows.xls"), ("lo_features.xls", "gnumeric_features.xls")):
            subprocess.run(["ssconvert", "--export-type=Gnumeric_Excel:excel_biff8", os.path.join(out, source),
                            os.path.join(out, name)],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=300)
        xlwt_rows_book(os.path.join(out, "xlwt_rows.xls"))
        xlwt_features_book(os.path.join(out, "xlwt_features.xls"))
    except (subprocess.CalledProcessError, subprocess.TimeoutExpired, RuntimeError, OSError) as e:
        detail = getattr(e, "stderr", None)
        sys.stderr.write("make_fixtures: %s%s\n" % (e, ": " + detail.decode(errors="replace") if detail else ""))
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
