#!/usr/bin/python3
"""Makes a workbook from a list of cells and formulas, has LibreOffice calculate it, and prints
the first sheet's values as LibreOffice saves them in CSV (raw values, not as shown).

usage: libreoffice_values.py CELLS.tsv WORKDIR

CELLS.tsv lines, tab-separated:
  sheet NAME                      a sheet, in order (the first is the one printed)
  value SHEET CELL KIND TEXT      KIND: n number, s text, b TRUE/FALSE, e error text
  name NAME FORMULA               a defined name of the workbook
  formula SHEET CELL FORMULA      a formula without "="
"""
import csv
import os
import subprocess
import sys

import openpyxl
from openpyxl.workbook.defined_name import DefinedName


def main():
    cells_path, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    sheets = {}
    with open(cells_path, encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            kind = parts[0]
            if kind == "sheet":
                sheets[parts[1]] = wb.create_sheet(parts[1])
            elif kind == "value":
                ws, cell, vkind, text = sheets[parts[1]], parts[2], parts[3], parts[4]
                if vkind == "n":
                    ws[cell] = float(text)
                elif vkind == "b":
                    ws[cell] = text == "TRUE"
                elif vkind == "e":
                    ws[cell] = "=" + {"#N/A": "NA()"}.get(text, text)
                elif text == "":
                    ws[cell] = '=""'  # an empty text, as a formula leaves it
                else:
                    ws[cell] = text
                    ws[cell].data_type = "s"
            elif kind == "name":
                wb.defined_names.append(DefinedName(parts[1], attr_text=parts[2]))
            elif kind == "formula":
                sheets[parts[1]][parts[2]] = "=" + parts[3]
    wb.calculation.fullCalcOnLoad = True
    book = os.path.join(work, "check.xlsx")
    wb.save(book)
    profile = "file://" + os.path.abspath(os.path.join(work, "..", "libreoffice-profile"))
    out = os.path.join(work, "check.csv")
    # A first start with a new profile may end without converting (LibreOffice asks itself to
    # restart): then once more.
    for attempt in range(2):
        subprocess.run(
            ["soffice", "-env:UserInstallation=" + profile, "--headless", "--norestore",
             "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,false,false",
             "--outdir", work, book],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        if os.path.exists(out):
            break
    with open(os.path.join(work, "check.csv"), encoding="utf-8", newline="") as f:
        for r, row in enumerate(csv.reader(f), start=1):
            for c, value in enumerate(row, start=1):
                if value != "":
                    print(f"{r}\t{c}\t{value}")


if __name__ == "__main__":
    main()
