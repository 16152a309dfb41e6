#!/usr/bin/python3
"""The records Excel writes in a workbook that python3-xlwt does not: added to an xlwt workbook in
the places Excel writes them, and listed back from a workbook, so that tests can tell whether a
program kept them.

Usage: excel_records.py add IN OUT [--stream NAME] [--short-colinfo]
    OUT: IN (a workbook of python3-xlwt) with, in its globals, MTRSETTINGS after the last
    BOUNDSHEET and COMPAT12 before the EOF, and in each worksheet, as Excel orders a sheet's records:
      PLS            the printer's settings before SETUP: a DEVMODE of 220 bytes and 16 of the
                     driver's on the first sheet; on the others one whose driver's data runs on
                     into a CONTINUE, as a large DEVMODE does
      HEADERFOOTER   after SETUP: a first page's header of its own (its FrtHeader, no sheet view)
      BITMAP         the sheet's background after that: a bitmap of 2 x 2 pixels
      DROPDOWNOBJIDS after the columns' COLINFO, before DIMENSIONS: two object ids
      0x01C2         after the cells, before WINDOW2: two entries of 12 bytes
      HFPICTURE      after that: a drawing of one picture in the page header (fIsDrawing)
      PLV            after WINDOW2: the page layout view's zoom, rulers shown
      PHONETICINFO   before the EOF: a font and kind, no cells (6 bytes)
      SHEETEXT       after that: a tab colour (40 bytes)
      FEATHEADR      after that: the sheet protection's options, as Excel writes them on every sheet
    --stream NAME: the workbook stream named NAME ("Book", the name of Excel 5.0/95, under which
    some programs write a BIFF8 stream), not "Workbook"
    --short-colinfo: on each sheet that has none, COLINFO of columns A, B and C of 12, 10 and 11
    bytes: Excel's, and Excel's without one or both of its two last (unused) bytes, as some
    writers make them
    The container is written by cfb_tree.py's writer, every other stream as IN holds it.
       excel_records.py list FILE
    JSON on stdout: {"stream": "Workbook", "substreams": [[{"record": "PLS", "after": "0029",
    "bytes": "4d00..."}, ...], ...]}: for the globals and each sheet, in order, the records of
    the types above and every COLINFO ("COLINFO (10 bytes)"), each with the type of the record
    before it (the cell table, its INDEX, EXTSST, PANE and SELECTION left out, which a program
    writes anew) and its bytes, its CONTINUE records' with them.
Exit 1 with the reason on stderr.
"""
import json
import os
import struct
import sys

import olefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cfb_tree  # noqa: E402  (a compound file writer independent of ours)

NAMES = {0x004D: "PLS", 0x089C: "HEADERFOOTER", 0x00E9: "BITMAP", 0x0874: "DROPDOWNOBJIDS", 0x01C2: "0x01C2",
         0x0866: "HFPICTURE", 0x088B: "PLV", 0x00EF: "PHONETICINFO", 0x0862: "SHEETEXT", 0x0867: "FEATHEADR",
         0x089A: "MTRSETTINGS", 0x088C: "COMPAT12"}
COLINFO, CONTINUE, BOF, EOF, BOUNDSHEET = 0x007D, 0x003C, 0x0809, 0x000A, 0x0085
SETUP, DIMENSIONS, WINDOW2, INDEX, EXTSST = 0x00A1, 0x0200, 0x023E, 0x020B, 0x00FF
PANE, SELECTION = 0x0041, 0x001D
# What a program writes anew, which a record's place is not told by: the cell table (rows, cells
# and what goes with them), its INDEX, the string table's index EXTSST, and the window's PANE and
# SELECTION, which say where the user finds the sheet.
WRITTEN_ANEW = {0x0208, 0x0006, 0x0201, 0x0203, 0x0204, 0x0205, 0x0207, 0x00D6, 0x00FD, 0x027E, 0x00BD, 0x00BE,
                0x0221, 0x04BC, 0x0236, 0x00D7, INDEX, EXTSST, PANE, SELECTION}
MAX_BODY = 8224


def frt(rt):
    """An FrtHeader: the record's type again, no flags, 8 reserved bytes."""
    return struct.pack("<HH8x", rt, 0)


def devmode(device, form, driver_data):
    """A DEVMODEW of 220 bytes (portrait A4, 600 dpi, colour) and the driver's own bytes after it."""
    fields = 0x1 | 0x2 | 0x10 | 0x100 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x4000 | 0x8000 | 0x10000
    body = device.encode("utf-16-le").ljust(64, b"\0")
    body += struct.pack("<HHHHI", 0x0401, 0x0600, 220, len(driver_data), fields)
    body += struct.pack("<8h", 1, 9, 0, 0, 100, 1, 7, 600)  # orientation .. print quality
    body += struct.pack("<5h", 2, 1, 600, 2, 1)  # colour, simplex, y resolution, TrueType, collate
    body += form.encode("utf-16-le").ljust(64, b"\0")
    body += struct.pack("<HIIIII8I", *([0] * 14))
    assert len(body) == 220
    return body + driver_data


def pls(large):
    driver = bytes(range(256)) * 34 if large else b"KPI driver data\0"
    return struct.pack("<H", 0) + devmode("Принтер бухгалтерии", "A4", driver)


def xl_unicode(text):
    return struct.pack("<HB", len(text), 1) + text.encode("utf-16-le")


def header_footer():
    first = "&CПервая страница"
    return (frt(0x089C) + bytes(16) + struct.pack("<HHHHH", 0x2 | 0x4 | 0x8, 0, 0, len(first), 0)
            + xl_unicode(first))


def bitmap():
    pixels = (b"\x00\x00\xff" b"\x00\xff\x00" b"\0\0") + (b"\xff\x00\x00" b"\xff\xff\xff" b"\0\0")
    image = struct.pack("<IHHHH", 12, 2, 2, 1, 24) + pixels
    return struct.pack("<HHI", 0x0009, 0x0001, len(image)) + image


def art(ver, inst, rec_type, body):
    """An OfficeArt record: its header and body."""
    return struct.pack("<HHI", ver | inst << 4, rec_type, len(body)) + body


def hf_picture():
    """A sheet's drawing of its header and footer pictures: one picture frame named CH (the
    header's centre) showing the drawing group's first picture."""
    group = art(0xF, 0, 0xF004, art(1, 0, 0xF009, bytes(16)) + art(2, 0, 0xF00A, struct.pack("<II", 0x0800, 0x5)))
    name = "CH\0".encode("utf-16-le")
    options = art(3, 2, 0xF00B, struct.pack("<HIHI", 0x4104, 1, 0xC380, len(name)) + name)
    picture = art(0xF, 0, 0xF004, art(2, 75, 0xF00A, struct.pack("<II", 0x0801, 0xA00)) + options
                  + art(0, 0, 0xF010, struct.pack("<II", 100, 50)))
    drawing = art(0xF, 0, 0xF002, art(0, 1, 0xF008, struct.pack("<II", 2, 0x0801)) + art(0xF, 0, 0xF003, group + picture))
    return frt(0x0866) + struct.pack("<H", 0x0001) + drawing


def sheet_ext():
    # icvPlain 10; then icvPlain12 10 and fCondFmtCalc, and the colour as an index (xclrType 1).
    return frt(0x0862) + struct.pack("<IIIIId", 40, 10, 10 | 0x80, 1, 10, 0.0)


def record(rec_type, body):
    """The record and, for a body longer than a record holds, its CONTINUE records."""
    out = struct.pack("<HH", rec_type, min(len(body), MAX_BODY)) + body[:MAX_BODY]
    for at in range(MAX_BODY, len(body), MAX_BODY):
        out += struct.pack("<HH", CONTINUE, len(body[at:at + MAX_BODY])) + body[at:at + MAX_BODY]
    return out


def records_of(stream):
    """The stream's records as (type, bytes), and what follows the last EOF."""
    out, at, last_eof = [], 0, 0
    while at + 4 <= len(stream):
        rec_type, size = struct.unpack_from("<HH", stream, at)
        if at + 4 + size > len(stream):
            raise ValueError("a record at %d runs past the stream's end" % at)
        out.append((rec_type, stream[at:at + 4 + size]))
        at += 4 + size
        if rec_type == EOF:
            last_eof = len(out)
    return out[:last_eof], b"".join(r for _, r in out[last_eof:]) + stream[at:]


def substreams(records):
    """The records split at each BOF."""
    out = []
    for rec_type, data in records:
        if rec_type == BOF:
            out.append([])
        out[-1].append((rec_type, data))
    return out


def insert(sheet, where, new, after=False):
    """new put before (or after) the first record of type where (the last one for after)."""
    types = [t for t, _ in sheet]
    if where not in types:
        raise ValueError("no record %04X in the sheet" % where)
    at = len(types) - types[::-1].index(where) if after else types.index(where)
    sheet[at:at] = [(rec_type, record(rec_type, body)) for rec_type, body in new]


def add_to_sheet(sheet, first, short_colinfo):
    insert(sheet, SETUP, [(0x004D, pls(large=not first))])
    insert(sheet, SETUP, [(0x089C, header_footer()), (0x00E9, bitmap())], after=True)
    if short_colinfo and not any(t == COLINFO for t, _ in sheet):
        colinfo = [struct.pack("<HHHHHH", c, c, 3000 + 512 * c, 15, 0, 0)[:size] for c, size in ((0, 12), (1, 10), (2, 11))]
        insert(sheet, DIMENSIONS, [(COLINFO, body) for body in colinfo])
    insert(sheet, DIMENSIONS, [(0x0874, frt(0x0874) + struct.pack("<HHH", 2, 0x0401, 0x0402))])
    insert(sheet, WINDOW2, [(0x01C2, struct.pack("<12H", 2, 1, 1, 0x0109, 1, 0, 4, 3, 1, 0x0109, 1, 0)),
                            (0x0866, hf_picture())])
    insert(sheet, WINDOW2, [(0x088B, frt(0x088B) + struct.pack("<HH", 100, 0x0002))], after=True)
    insert(sheet, EOF, [(0x00EF, struct.pack("<HHH", 0, 0x0037, 0)), (0x0862, sheet_ext()),
                        (0x0867, frt(0x0867) + struct.pack("<HBIi", 2, 1, 0xFFFFFFFF, 0x4403))])


def rewrite(source, target, change, stream_name="Workbook"):
    """source with its records changed by change(globals_, sheets), which edits the lists of
    (type, bytes) of the globals and of each substream after them in place, written as target
    with its workbook stream named stream_name. Each BOUNDSHEET's position of its sheet's BOF
    moves with the records."""
    ole = olefile.OleFileIO(source, raise_defects=olefile.DEFECT_INCORRECT)
    root = cfb_tree.tree_of(ole, ole.root, [])
    ole.close()
    workbook = next(kid for kid in root["kids"] if kid["name"] == "Workbook")
    records, tail = records_of(workbook["data"])
    if any(t == INDEX for t, _ in records):
        raise ValueError("a sheet with an INDEX record (its offsets would have to move)")
    parts = substreams(records)
    globals_, sheets = parts[0], parts[1:]
    change(globals_, sheets)
    # Each BOUNDSHEET's position of its sheet's BOF, in the order of the sheets.
    size = sum(len(data) for _, data in globals_)
    positions = []
    for sheet in sheets:
        positions.append(size)
        size += sum(len(data) for _, data in sheet)
    bound = [i for i, (t, _) in enumerate(globals_) if t == BOUNDSHEET]
    if len(bound) != len(sheets):
        raise ValueError("%d BOUNDSHEET records for %d sheets" % (len(bound), len(sheets)))
    for i, position in zip(bound, positions):
        data = globals_[i][1]
        globals_[i] = (BOUNDSHEET, data[:4] + struct.pack("<I", position) + data[8:])
    workbook["data"] = b"".join(data for part in parts for _, data in part) + tail
    workbook["name"] = stream_name
    cfb_tree.write_compound_file(target, root)


def add(source, target, stream_name, short_colinfo):
    def change(globals_, sheets):
        if any(t == EXTSST for t, _ in globals_):
            raise ValueError("a workbook with an EXTSST record (its offsets would have to move)")
        insert(globals_, BOUNDSHEET, [(0x089A, frt(0x089A) + struct.pack("<III", 1, 0, 1))], after=True)
        insert(globals_, EOF, [(0x088C, frt(0x088C) + struct.pack("<I", 0))])
        worksheets = [s for s in sheets if struct.unpack_from("<H", s[0][1], 6)[0] == 0x0010]
        for n, sheet in enumerate(worksheets):
            add_to_sheet(sheet, n == 0, short_colinfo)
    rewrite(source, target, change, stream_name)


def listing(path):
    ole = olefile.OleFileIO(path)
    name = next(n for n in ("Workbook", "Book") if ole.exists(n))
    records, _ = records_of(ole.openstream(name).read())
    ole.close()
    out = []
    for part in substreams(records):
        listed, before = [], None
        for rec_type, data in part:
            if rec_type == CONTINUE and listed and listed[-1]["open"]:
                listed[-1]["bytes"] += data.hex()
                continue
            if listed:
                listed[-1]["open"] = False
            if rec_type in NAMES or rec_type == COLINFO:
                shown = NAMES.get(rec_type) or "COLINFO (%d bytes)" % (len(data) - 4)
                listed.append({"record": shown, "after": "%04X" % before, "bytes": data.hex(), "open": True})
            if rec_type not in WRITTEN_ANEW and rec_type != CONTINUE:
                before = rec_type
        for item in listed:
            del item["open"]
        out.append(listed)
    return {"stream": name, "substreams": out}


def main():
    args = sys.argv[1:]
    try:
        if len(args) >= 3 and args[0] == "add":
            options = args[3:]
            stream = options[options.index("--stream") + 1] if "--stream" in options else "Workbook"
            add(args[1], args[2], stream, "--short-colinfo" in options)
            return 0
        if len(args) == 2 and args[0] == "list":
            json.dump(listing(args[1]), sys.stdout, indent=1)
            sys.stdout.write("\n")
            return 0
    except (OSError, ValueError, StopIteration, struct.error) as e:
        sys.stderr.write("excel_records: %s\n" % e)
        return 1
    sys.stderr.write("usage: excel_records.py add IN OUT [--stream NAME] [--short-colinfo] | excel_records.py list FILE\n")
    return 2


if __name__ == "__main__":
    sys.exit(main())
