#!/usr/bin/python3
"""Writes a workbook of two sheets whose columns have widths of their own, as other programs
make them.

Usage: widths_fixture.py xlwt OUT.xls       widths 1..65535 (1/256 character) sampled over 250
                                            columns of each sheet, default font Arial 10
       widths_fixture.py gnumeric OUT.xls   a few widths in points on each sheet, through
                                            Gnumeric's ssconvert (default font Sans 10)
"""
import os
import subprocess
import sys
import tempfile


def sampled(sheet):
    # Every other small width, then geometric steps up to the largest width COLINFO holds
    # (below 4, LibreOffice's import makes a hidden column of a width it gives no twips).
    widths = list(range(4 + sheet, 60, 2))
    steps = 250 - len(widths)
    ratio = (65535 - 2 * steps / (steps - 1)) / 60
    widths += [int(60 * ratio ** (k / (steps - 1))) + sheet * (k % 2) for k in range(steps)]
    return widths


def write_xlwt(out):
    import xlwt
    book = xlwt.Workbook()
    for sheet in range(2):
        ws = book.add_sheet("Лист%d" % (sheet + 1))
        ws.write(0, 0, "ширины")
        for col, width in enumerate(sampled(sheet)):
            ws.col(col).width = width
    book.save(out)


GNUMERIC = """<?xml version="1.0" encoding="UTF-8"?>
<gnm:Workbook xmlns:gnm="http://www.gnumeric.org/v10.dtd">
  <gnm:SheetNameIndex><gnm:SheetName>Первый</gnm:SheetName><gnm:SheetName>Второй</gnm:SheetName></gnm:SheetNameIndex>
  <gnm:Sheets>%s</gnm:Sheets>
</gnm:Workbook>
"""
SHEET = """<gnm:Sheet><gnm:Name>%s</gnm:Name><gnm:MaxCol>8</gnm:MaxCol><gnm:MaxRow>2</gnm:MaxRow>
  <gnm:Cols DefaultSizePts="48">%s</gnm:Cols>
  <gnm:Cells><gnm:Cell Row="0" Col="0" ValueType="60">ширины</gnm:Cell></gnm:Cells></gnm:Sheet>"""


def write_gnumeric(out):
    cols = [[(0, 120), (2, 33.5), (4, 7.25)], [(1, 200), (3, 61.75), (7, 15)]]
    sheets = ""
    for name, widths in zip(["Первый", "Второй"], cols):
        infos = "".join('<gnm:ColInfo No="%d" Unit="%s" HardSize="1"/>' % (c, u) for c, u in widths)
        sheets += SHEET % (name, infos)
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "widths.gnumeric")
        with open(source, "w", encoding="utf-8") as f:
            f.write(GNUMERIC % sheets)
        subprocess.run(["ssconvert", "--export-type=Gnumeric_Excel:excel_biff8", source, out],
                       check=True, capture_output=True)


if __name__ == "__main__":
    {"xlwt": write_xlwt, "gnumeric": write_gnumeric}[sys.argv[1]](sys.argv[2])
