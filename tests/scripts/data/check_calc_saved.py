"""Checks the file the calc_dependents script saves, as openpyxl reads it: the formulas are
kept, and each formula cell's stored value is what its formula gives over the stored inputs.

usage: /usr/bin/python3 check_calc_saved.py SAVED.xlsx
"""

import sys

from openpyxl import load_workbook


def income_tax(income, threshold=3500):
    taxable = income - threshold
    for upper, rate, deduction in [(1500, 0.03, 0), (4500, 0.10, 105), (9000, 0.20, 555),
                                   (35000, 0.25, 1005)]:
        if taxable <= upper:
            return max(0.0, taxable * rate - deduction)
    raise AssertionError(income)


def main():
    path = sys.argv[1]
    formulas = load_workbook(path)["工资表"]
    values = load_workbook(path, data_only=True)["工资表"]
    problems = []

    def expect(cell, want, text):
        got = values[cell].value
        if formulas[cell].value != text:
            problems.append("%s: formula %r, expected %r" % (cell, formulas[cell].value, text))
        if not isinstance(got, (int, float)) or abs(got - want) > 1e-9:
            problems.append("%s: stored %r, its formula gives %r" % (cell, got, want))

    for r in range(2, 5):
        a, b, c = (values.cell(r, col).value for col in (1, 2, 3))
        if abs(b - income_tax(a)) > 1e-9:
            problems.append("B%d: tax %r for %r" % (r, b, a))
        expect("D%d" % r, a + b + c, "=SUM(A%d:C%d)" % (r, r))
        expect("E%d" % r, 3 * a, "=A%d*3" % r)
    expect("A5", sum(values.cell(r, 1).value for r in range(2, 5)), "=SUM(A2:A4)")
    expect("D5", sum(values.cell(r, 4).value for r in range(2, 5)), "=SUM(D2:D4)")

    loop_f = load_workbook(path)["循环"]
    loop_v = load_workbook(path, data_only=True)["循环"]
    for cell, text in (("A1", "=B1+1"), ("B1", "=A1+1")):
        if loop_f[cell].value != text or loop_v[cell].value != 0:
            problems.append("循环!%s: %r stored %r" % (cell, loop_f[cell].value, loop_v[cell].value))

    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
