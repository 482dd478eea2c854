#!/usr/bin/env python3
"""Reads an .xls workbook with xlrd (formatting information on) and prints
what the export tests check, as JSON:

  {"sheets": [{"name", "rows", "cols", "merged": [[r0, r1, c0, c1]...],
               "widths": {col: characters}, "cells": {"r,c": [text, hAlign,
               vAlign, borderStyle, borderColour]}}]}

Only the first ROWS rows of each sheet are listed in "cells" (default 50),
plus every row given with --row.

Usage: xls_read.py FILE [--rows N] [--row R]...
"""
import json
import sys

import xlrd


def main(argv):
    path = argv[1]
    limit = 50
    extra = set()
    i = 2
    while i < len(argv):
        if argv[i] == "--rows":
            limit = int(argv[i + 1])
            i += 2
        elif argv[i] == "--row":
            extra.add(int(argv[i + 1]))
            i += 2
        else:
            raise SystemExit("unknown option " + argv[i])
    book = xlrd.open_workbook(path, formatting_info=True, on_demand=False)
    out = {"sheets": []}
    for sheet in book.sheets():
        info = {"name": sheet.name, "rows": sheet.nrows, "cols": sheet.ncols,
                "merged": [list(m) for m in sheet.merged_cells],
                "widths": {str(c): round(ci.width / 256.0, 2) for c, ci in sheet.colinfo_map.items()},
                "cells": {}}
        rows = [r for r in range(min(sheet.nrows, limit))] + sorted(r for r in extra if r < sheet.nrows)
        for r in rows:
            for c in range(sheet.row_len(r)):
                cell = sheet.cell(r, c)
                xf = book.xf_list[cell.xf_index]
                b = xf.border
                info["cells"]["%d,%d" % (r, c)] = [
                    cell.value if cell.ctype == xlrd.XL_CELL_TEXT else "",
                    xf.alignment.hor_align, xf.alignment.vert_align,
                    b.top_line_style if (b.top_line_style == b.bottom_line_style == b.left_line_style
                                         == b.right_line_style) else -1,
                    b.top_colour_index]
        out["sheets"].append(info)
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv)
