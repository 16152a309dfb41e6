#!/usr/bin/python3
"""Prints every XF record of an Excel 97-2003 file as python3-xlrd decodes it (formatting_info=True),
a reader independent of ours, as JSON: a list by XF index of
    {"style": false, "font": {"name": "Arial", "height": 200, "weight": 400, "italic": false,
                              "strikeout": false, "underline": 0, "colour": 32767},
     "format": "General", "halign": 0, "valign": 2, "wrap": false,
     "borders": {"left": [1, 8], "right": [...], "top": [...], "bottom": [...]},   [line style, colour index]
     "fill": [1, 22]}                                                              [pattern, colour index]
Usage: xlrd_formats.py FILE; exit 1 with the reason on stderr.
"""
import json
import sys

import xlrd


def xf_json(book, xf):
    font = book.font_list[xf.font_index]
    b = xf.border
    fmt = book.format_map.get(xf.format_key)
    return {
        "style": bool(xf.is_style),
        "font": {"name": font.name, "height": font.height, "weight": font.weight, "italic": bool(font.italic),
                 "strikeout": bool(font.struck_out), "underline": font.underline_type, "colour": font.colour_index},
        "format": fmt.format_str if fmt else None,
        "halign": xf.alignment.hor_align, "valign": xf.alignment.vert_align, "wrap": bool(xf.alignment.text_wrapped),
        "borders": {"left": [b.left_line_style, b.left_colour_index], "right": [b.right_line_style, b.right_colour_index],
                    "top": [b.top_line_style, b.top_colour_index], "bottom": [b.bottom_line_style, b.bottom_colour_index]},
        "fill": [xf.background.fill_pattern, xf.background.pattern_colour_index],
    }


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: xlrd_formats.py FILE\n")
        return 2
    try:
        book = xlrd.open_workbook(sys.argv[1], formatting_info=True, logfile=sys.stderr)
        text = json.dumps([xf_json(book, xf) for xf in book.xf_list], ensure_ascii=False)
    except Exception as e:  # the test shows the reason
        sys.stderr.write("xlrd_formats: %s: %s\n" % (sys.argv[1], e))
        return 1
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
