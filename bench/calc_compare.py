#!/usr/bin/python3
"""Side by side: calculating the 65,536-row payroll sheet of calc_bench here and in LibreOffice.

usage: /usr/bin/python3 bench/calc_compare.py BUILD_DIR [REPEAT]

Writes the sheet of calc_bench (A employee number, B gross pay, C deductions, D =B2-C2,
E =ROUND(D2*0.03,2), F =SUM(E$2:E2), G =VLOOKUP(A2,$I$2:$J$1001,2,FALSE), the table in I:J)
with openpyxl twice: with the formulas (no values, as openpyxl writes them) and with the inputs
only. Times `soffice --convert-to csv` on both: the difference is LibreOffice's calculation (its
start, reading and writing cancel out). Runs BUILD_DIR/calc_bench for the host's index build and
full calculation, checks that both give the same last running total, and prints the ratios.
"""

import csv
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import openpyxl

from compare_util import run_bench

ROWS = 65536


def write_book(path, with_formulas):
    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet("Sheet1")
    ws.append(["工号", "应发", "扣款", "差额", "税", "累计", "部门", "", "编号", "部门名"])
    for r in range(2, ROWS + 1):
        row = [1 + (r * 7919) % 1000, 3000 + (r * 37) % 20000 + 0.25, (r * 13) % 900]
        if with_formulas:
            row += ["=B%d-C%d" % (r, r), "=ROUND(D%d*0.03,2)" % r, "=SUM(E$2:E%d)" % r,
                    "=VLOOKUP(A%d,$I$2:$J$1001,2,FALSE)" % r]
        else:
            row += [None, None, None, None]
        row.append(None)
        if r <= 1001:
            row += [r - 1, "部门%d" % (r % 17)]
        ws.append(row)
    if with_formulas:
        wb.calculation.fullCalcOnLoad = True
    wb.save(path)


def convert(work, book, repeat):
    profile = "file://" + os.path.join(work, "profile")
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--norestore",
                        "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033",
                        "--outdir", work, book],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - t0)
    return min(times)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    repeat = int(sys.argv[2]) if len(sys.argv) > 2 else 2
    ours = run_bench(build, "calc_bench", "benchmark_filter", "BM_IndexBuild|BM_FullCalculation",
                     3)
    index = statistics.median(ours["BM_IndexBuild"][0])
    calc = statistics.median(ours["BM_FullCalculation"][0])
    exe = os.path.join(build, "calc_bench")
    report = json.loads(subprocess.run([exe, "--benchmark_filter=BM_FullCalculation",
                                        "--benchmark_format=json", "--benchmark_min_time=0.01"],
                                       check=True, capture_output=True, text=True).stdout)
    host_total = report["benchmarks"][0]["last_total"]
    print("host: index %.1f ms, full calculation %.1f ms" % (index * 1e3, calc * 1e3))
    with tempfile.TemporaryDirectory() as work:
        formulas = os.path.join(work, "formulas.xlsx")
        values = os.path.join(work, "values.xlsx")
        write_book(formulas, True)
        write_book(values, False)
        convert(work, values, 1)  # a first start makes the profile
        base = convert(work, values, repeat)
        with_calc = convert(work, formulas, repeat)
        with open(os.path.join(work, "formulas.csv"), encoding="utf-8") as f:
            rows = list(csv.reader(f))
    last = rows[-1]
    print("LibreOffice: converting with formulas %.2f s, inputs only %.2f s, calculation "
          "%.2f s" % (with_calc, base, with_calc - base))
    ratio = (with_calc - base) / (index + calc)
    print("LibreOffice's calculation / host's index and calculation: %.1f x" % ratio)
    print("LibreOffice's whole conversion / host's index and calculation: %.1f x"
          % (with_calc / (index + calc)))
    print("last running total: LibreOffice %s, host %.2f" % (last[5], host_total))
    if abs(float(last[5]) - host_total) > 0.005:
        sys.exit("the last running totals differ")


if __name__ == "__main__":
    main()
