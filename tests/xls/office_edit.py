#!/usr/bin/python3
"""Edits the first sheet of workbooks in LibreOffice, the reference our engine's edits are
compared with: a private headless LibreOffice (its own profile in PROFILE) is started, each
workbook loaded, edited through UNO, saved as Excel 97-2003, closed.

Usage: office_edit.py PROFILE JOBS.json
    JOBS.json: [{"in": "a.xls", "out": "b.xls", "edits": [EDIT, ...]}, ...], each EDIT one of
      ["insert", ROW, COUNT]            COUNT empty rows before ROW (from 0): the new rows are
                                        cleared of the format LibreOffice gives them from the row
                                        above, and get the default height
      ["delete", ROW, COUNT]
      ["clear", ROW, COUNT]             the cells of rows ROW to ROW + COUNT - 1 go, values and formats
      ["number", ROW, COLUMN, VALUE]    the cell keeps its format
      ["text", ROW, COLUMN, TEXT]
      ["blank", ROW, COLUMN]            the cell's content goes, its format stays
      ["width", COLUMN, WIDTH]          WIDTH in 1/256 of the width of a '0' (111 twips in the
                                        default font, as LibreOffice's export counts it)
      ["merge", ROW1, COLUMN1, ROW2, COLUMN2]
    exit 1 with the reason on stderr.
"""
import json
import os
import subprocess
import sys
import time
import uuid

import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import NoConnectException

ALL_CONTENTS = 1023  # every flag of com.sun.star.sheet.CellFlags


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def url(path):
    return uno.systemPathToFileUrl(os.path.abspath(path))


def connect(profile):
    pipe = "kpi-edit-" + uuid.uuid4().hex
    office = subprocess.Popen(["soffice", "--headless", "--invisible", "--norestore", "--nologo", "--nodefault",
                               "--nolockcheck", "-env:UserInstallation=" + url(profile),
                               "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % pipe],
                              env=dict(os.environ, LC_ALL="C.UTF-8"), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    deadline = time.monotonic() + 60
    while True:
        try:
            context = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            break
        except NoConnectException:
            if time.monotonic() > deadline or office.poll() is not None:
                office.kill()
                raise RuntimeError("LibreOffice did not start")
            time.sleep(0.05)
    return office, context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)


def in_office(profile, script, work):
    """work(desktop) in a private LibreOffice, ended afterwards: exit status 0, or 1 with the
    reason on stderr."""
    office, desktop = connect(profile)
    try:
        work(desktop)
    except Exception as e:  # the test shows the reason
        sys.stderr.write("%s: %s\n" % (script, e))
        return 1
    finally:
        try:
            desktop.terminate()
        except Exception:  # the office goes away while answering
            pass
        try:
            office.wait(timeout=60)
        except subprocess.TimeoutExpired:
            office.kill()
    return 0


def edit(sheet, e):
    kind = e[0]
    if kind == "insert":
        row, count = e[1], e[2]
        sheet.Rows.insertByIndex(row, count)
        sheet.getCellRangeByPosition(0, row, 1023, row + count - 1).clearContents(ALL_CONTENTS)
        for r in range(row, row + count):
            sheet.Rows.getByIndex(r).OptimalHeight = True
    elif kind == "delete":
        sheet.Rows.removeByIndex(e[1], e[2])
    elif kind == "clear":
        sheet.getCellRangeByPosition(0, e[1], 1023, e[1] + e[2] - 1).clearContents(ALL_CONTENTS)
    elif kind == "number":
        sheet.getCellByPosition(e[2], e[1]).setValue(e[3])
    elif kind == "text":
        sheet.getCellByPosition(e[2], e[1]).setString(e[3])
    elif kind == "blank":
        sheet.getCellByPosition(e[2], e[1]).clearContents(1 | 2 | 4 | 16)
    elif kind == "width":
        twips = e[2] * 111 / 256
        sheet.Columns.getByIndex(e[1]).Width = round(twips * 2540 / 1440)
    elif kind == "merge":
        sheet.getCellRangeByPosition(e[2], e[1], e[4], e[3]).merge(True)
    else:
        raise ValueError("unknown edit %r" % (e,))


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: office_edit.py PROFILE JOBS.json\n")
        return 2
    with open(sys.argv[2], encoding="utf-8") as f:
        jobs = json.load(f)
    def edit_all(desktop):
        for job in jobs:
            document = desktop.loadComponentFromURL(url(job["in"]), "_blank", 0, (prop("Hidden", True),))
            sheet = document.Sheets.getByIndex(0)
            for e in job["edits"]:
                edit(sheet, e)
            document.storeToURL(url(job["out"]), (prop("FilterName", "MS Excel 97"), prop("Overwrite", True)))
            document.close(True)
    return in_office(sys.argv[1], "office_edit", edit_all)

if __name__ == "__main__":
    sys.exit(main())
