"""Prints what a workbook holds, one line per sheet and per cell, tab-separated:

  sheet <name> <frozen top-left cell> <auto-filter range> <col>=<width>,...
  cell <sheet> <ref> <type> <number format> <value> <formula>

type is openpyxl's data type (s text, n number, d date or time, f formula);
the value of a number, date or time is its stored number (for a formula, the
result stored with it). Tabs and line ends in texts are escaped as \\t, \\r, \\n.
"""
import datetime
import sys

import openpyxl
from openpyxl.utils.datetime import to_excel


def esc(value):
    if value is None:
        return ""
    if isinstance(value, datetime.timedelta):
        value = value.total_seconds() / 86400
    elif isinstance(value, (datetime.datetime, datetime.date, datetime.time)):
        value = to_excel(value)
    if isinstance(value, float):
        return repr(value)
    text = str(value)
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\r", "\\r").replace("\n", "\\n")


def main(path):
    formulas = openpyxl.load_workbook(path)
    values = openpyxl.load_workbook(path, data_only=True)
    out = sys.stdout
    for ws in formulas.worksheets:
        widths = ",".join(f"{k}={d.width:g}" for k, d in sorted(ws.column_dimensions.items()) if d.customWidth)
        out.write("\t".join(["sheet", esc(ws.title), esc(ws.freeze_panes), esc(ws.auto_filter.ref), widths]) + "\n")
        cached = values[ws.title]
        for row in ws.iter_rows():
            for cell in row:
                if cell.value is None:
                    continue
                formula = cell.value if cell.data_type == "f" else ""
                value = cached[cell.coordinate].value
                out.write("\t".join(["cell", esc(ws.title), cell.coordinate, cell.data_type,
                                     esc(cell.number_format), esc(value), esc(formula)]) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
