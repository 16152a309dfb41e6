#!/usr/bin/python3
"""Makes the large workbook of the engine's speed and memory figures (README.md): 60 000 rows of
57 columns, numbers and Cyrillic texts (some texts in every row different, some repeated), as
LibreOffice saves it from a CSV file, with a private LibreOffice profile. With --totals its
first row holds totals over whole columns instead (SUM of E, F and G from row 2 to the sheet's
end, COUNT of A, AVERAGE of H), the rows of values below: the workbook of the formula
evaluator's figure, whose totals every row edit makes worked out anew.

Usage: large_workbook.py OUT.xls [ROWS] [--totals]
"""
import os
import shutil
import subprocess
import sys
import tempfile

STATIONS = ["АЗС №%d, улица Нефтяников, дом %d" % (i, i * 3) for i in range(1, 201)]
TANKERS = ["Бензовоз %s-%03d" % (letter, i) for letter in "АВЕКМН" for i in range(1, 41)]


def row(r):
    cells = ["%d" % (46000 + r // 200), "Рейс №%d" % (r + 1), STATIONS[r % len(STATIONS)], TANKERS[r % len(TANKERS)]]
    for c in range(4, 57):
        if c % 9 == 0:
            cells.append('"Отметка %d/%d"' % (r % 97, c))
        elif c % 3 == 0:
            cells.append("%d" % ((r * 31 + c * 7) % 100000))
        else:
            cells.append("%d.%02d" % ((r * 13 + c) % 10000, (r + c) % 100))
    return ",".join(cells)


def main():
    args = [a for a in sys.argv[1:] if a != "--totals"]
    totals = len(args) < len(sys.argv) - 1
    if len(args) not in (1, 2):
        sys.stderr.write("usage: large_workbook.py OUT.xls [ROWS] [--totals]\n")
        return 2
    out = os.path.abspath(args[0])
    rows = int(args[1]) if len(args) == 2 else 60000
    work = tempfile.mkdtemp(prefix="kpi-large-workbook-")
    try:
        csv = os.path.join(work, "large.csv")
        with open(csv, "w", encoding="utf-8") as f:
            if totals:
                f.write("=SUM(E2:E65536),=SUM(F2:F65536),=SUM(G2:G65536),=COUNT(A2:A65536),=AVERAGE(H2:H65536)\n")
            for r in range(rows - totals):
                f.write(row(r) + "\n")
        subprocess.run(["soffice", "--headless", "--norestore", "--nologo", "--nolockcheck",
                        "-env:UserInstallation=file://" + os.path.join(work, "profile"),
                        "--infilter=CSV:44,34,76,1,,0,false,true,false,false,false,false,true", "--convert-to", "xls:MS Excel 97", "--outdir", work, csv],
                       check=True, env=dict(os.environ, LC_ALL="C.UTF-8"), stdout=subprocess.DEVNULL, timeout=1800)
        shutil.move(os.path.join(work, "large.xls"), out)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
