"""Makes calc_payroll.xlsx for the calc_dependents script: a small payroll whose formulas
openpyxl writes without values, and a sheet holding a circular reference.

usage: /usr/bin/python3 tests/scripts/data/make_calc_payroll.py
"""

import os

from openpyxl import Workbook


def main():
    wb = Workbook()
    ws = wb.active
    ws.title = "工资表"
    ws.append(["月收入", "补贴", "收入合计", "三倍"])
    for r, (income, extra) in enumerate([(5000, 200), (8000, 300), (12000, 0)], start=2):
        ws.append([income, extra, "=SUM(A%d:B%d)" % (r, r), "=A%d*3" % r])
    ws.append(["=SUM(A2:A4)", None, "=SUM(C2:C4)"])
    loop = wb.create_sheet("循环")
    loop["A1"] = "=B1+1"
    loop["B1"] = "=A1+1"
    loop["C1"] = 5
    wb.save(os.path.join(os.path.dirname(os.path.abspath(__file__)), "calc_payroll.xlsx"))


if __name__ == "__main__":
    main()
