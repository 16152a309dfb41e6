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


def cell(value=None, formula=None, columns=1, comment=None):
    attrs = []
    if formula:
        attrs.append('table:formula="of:=%s"' % escape(formula, {'"': "&quot;"}))
    if isinstance(value, bool):
        pass
    elif isinstance(value, (int, float)):
        attrs.append('office:value-type="float" office:value="%r"' % value)
    elif isinstance(value, str) and value.startswith("date:"):
        attrs.append('office:value-type="date" office:date-value="%s"' % value[5:])
    elif value is not None:
        attrs.append('office:value-type="string"')
    if columns > 1:
        attrs.append('table:number-columns-spanned="%d" table:number-rows-spanned="1"' % columns)
    body = ""
    if comment:
        body += "<office:annotation><dc:creator>Диспетчер</dc:creator><text:p>%s</text:p></office:annotation>" % escape(comment)
    if isinstance(value, str) and not value.startswith("date:"):
        body += "<text:p>%s</text:p>" % escape(value)
    xml = "<table:table-cell %s>%s</table:table-cell>" % (" ".join(attrs), body)
    return xml + "<table:covered-table-cell/>" * (columns - 1)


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
            '<office:document xmlns:office="%s" '
            'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
            'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
            'xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" '
            'xmlns:dc="http://purl.org/dc/elements/1.1/" '
            'office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">'
            '<office:body><office:spreadsheet>%s%s%s</office:spreadsheet></office:body></office:document>'
            % (OFFICE, table("Рейсы", trips), table("Сводка 2026", summary), table("Станции", stations)))


def large_csv(path, rows=20000, columns=30):
    with open(path, "w", encoding="utf-8") as f:
        for r in range(rows):
            f.write(",".join("%d.%03d" % (r, (r * 31 + c * 7) % 1000 + 1) for c in range(columns)) + "\n")


def soffice(work, source, target_filter, outdir, infilter=None):
    """Converts source into outdir with a private LibreOffice profile."""
    profile = os.path.join(work, "profile")
    args = ["soffice", "--headless", "--norestore", "--nologo", "--nolockcheck",
            "-env:UserInstallation=file://" + profile]
    if infilter:
        args.append("--infilter=" + infilter)
    args += ["--convert-to", target_filter, "--outdir", outdir, source]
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
    except (subprocess.CalledProcessError, subprocess.TimeoutExpired, RuntimeError, OSError) as e:
        detail = getattr(e, "stderr", None)
        sys.stderr.write("make_fixtures: %s%s\n" % (e, ": " + detail.decode(errors="replace") if detail else ""))
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
