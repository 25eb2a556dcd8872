"""Reads a workbook with readers no one here wrote and prints its cell values, one per line.

usage: corpus_reader.py PATH

.xlsx and .xlsm files are read by openpyxl (cached values of formulas; the _xHHHH_ escapes of
texts undone, as the file format defines them), .ods files by pandas with the odf engine, .csv
files by Python's csv module (UTF-8, or UTF-16 with its byte-order mark, else GB18030; a field
that Python reads as a finite number is a number, TRUE and FALSE in any case are booleans as
spreadsheet programs read them, a sheet named after the file). Each line is

    SHEET<TAB>ADDRESS<TAB>KIND<TAB>VALUE

with KIND one of n (number), s (text), b (boolean), d (date or time, VALUE the serial day
number as spreadsheets count it: from 1899-12-30, one less before 1 March 1900) and e (error).
Texts have backslash, tab, CR and LF written as
\\\\, \\t, \\r and \\n. The first line is "sheets" followed by the worksheet names in tab order.
A file the reader cannot read prints one line "unreadable<TAB>REASON" and exits with 0.
"""

import datetime
import io
import math
import re
import sys

EPOCH = datetime.datetime(1899, 12, 30)
LEAP = datetime.datetime(1900, 3, 1)


ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def unescape(text):
    """Undoes the _xHHHH_ escapes of .xlsx texts, which openpyxl 3.0 leaves in place."""
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), text)


def escape(text):
    return (
        text.replace("\\", "\\\\").replace("\t", "\\t").replace("\r", "\\r").replace("\n", "\\n")
    )


def column_letters(n):
    letters = ""
    while n:
        n, r = divmod(n - 1, 26)
        letters = chr(65 + r) + letters
    return letters


def serial(value):
    # Spreadsheet serials count a 29 February 1900 that never was: days before 1 March 1900 are
    # one less than the days since 1899-12-30.
    if isinstance(value, datetime.datetime):
        days = (value - EPOCH).total_seconds() / 86400.0
        return days - 1 if value < LEAP else days
    if isinstance(value, datetime.date):
        days = float((value - EPOCH.date()).days)
        return days - 1 if value < LEAP.date() and days >= 1 else days
    if isinstance(value, datetime.time):
        return (value.hour * 3600 + value.minute * 60 + value.second
                + value.microsecond / 1e6) / 86400.0
    if isinstance(value, datetime.timedelta):
        return value.total_seconds() / 86400.0
    return None


def line(sheet, row, col, value, error=False, xlsx=False):
    """One cell's line, or None for an empty cell."""
    address = column_letters(col) + str(row)
    if value is None:
        return None
    if error:
        return f"{sheet}\t{address}\te\t{value}"
    if isinstance(value, bool):
        return f"{sheet}\t{address}\tb\t{'TRUE' if value else 'FALSE'}"
    s = serial(value)
    if s is not None:
        return f"{sheet}\t{address}\td\t{s!r}"
    if isinstance(value, (int, float)):
        if isinstance(value, float) and math.isnan(value):
            return None
        return f"{sheet}\t{address}\tn\t{float(value)!r}"
    text = unescape(str(value)) if xlsx else str(value)
    if text == "":
        return None
    return f"{sheet}\t{address}\ts\t{escape(text)}"


def read_xlsx(path):
    import openpyxl

    wb = openpyxl.load_workbook(path, data_only=True)
    out = ["sheets\t" + "\t".join(ws.title for ws in wb.worksheets)]
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for cell in row:
                v = cell.value
                out.append(line(ws.title, cell.row, cell.column, v, cell.data_type == "e", True))
    return out


def read_ods(path):
    import pandas

    frames = pandas.read_excel(path, engine="odf", sheet_name=None, header=None)
    out = ["sheets\t" + "\t".join(frames.keys())]
    for name, frame in frames.items():
        for r, values in enumerate(frame.itertuples(index=False), start=1):
            for c, v in enumerate(values, start=1):
                if hasattr(v, "to_pydatetime"):
                    v = v.to_pydatetime()
                elif hasattr(v, "item") and not isinstance(v, str):
                    v = v.item()
                out.append(line(name, r, c, v))
    return out


def read_csv(path):
    import csv
    import os

    data = open(path, "rb").read()
    if data.startswith(b"\xff\xfe") or data.startswith(b"\xfe\xff"):
        text = data.decode("utf-16")
    else:
        try:
            text = data.decode("utf-8-sig")
        except UnicodeDecodeError:
            text = data.decode("gb18030")
    name = os.path.splitext(os.path.basename(path))[0][:31]
    out = ["sheets\t" + name]
    rows = csv.reader(io.StringIO(text, newline=""))
    for r, fields in enumerate(rows, start=1):
        for c, field in enumerate(fields, start=1):
            value = field
            if field.upper() in ("TRUE", "FALSE"):
                value = field.upper() == "TRUE"
            try:
                number = float(field)
                if math.isfinite(number) and field.strip() == field:
                    value = number
            except ValueError:
                pass
            out.append(line(name, r, c, value))
    return out


def main():
    path = sys.argv[1]
    try:
        lower = path.lower()
        if lower.endswith(".ods"):
            lines = read_ods(path)
        elif lower.endswith(".csv"):
            lines = read_csv(path)
        else:
            lines = read_xlsx(path)
    except Exception as e:  # the reader's own refusal is a result here
        print(f"unreadable\t{type(e).__name__}: {e}".replace("\n", " "))
        return
    for l in lines:
        if l is not None:
            print(l)


if __name__ == "__main__":
    main()
