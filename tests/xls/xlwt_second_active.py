#!/usr/bin/python3
"""Writes, with python3-xlwt, a workbook of two sheets whose second sheet is the active and
selected one, as a user leaves a workbook after looking at its second sheet.

Usage: xlwt_second_active.py OUT.xls
"""
import sys

import xlwt


def main():
    book = xlwt.Workbook(encoding="utf-8")
    first = book.add_sheet("Рейсы")
    second = book.add_sheet("Сводка")
    first.write(0, 0, "Дата")
    second.write(0, 0, "Итого")
    first.set_selected(False)
    second.set_selected(True)
    book.set_active_sheet(1)
    book.save(sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
