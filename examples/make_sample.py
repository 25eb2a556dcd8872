"""Makes examples/payroll.xlsx: the monthly payroll of a small company (20 employees, one
heading row) and a department sheet for lookups. 应发工资 (the sum of the pay parts),
应纳税所得额, 个人所得税 (the bracket table as an inline array) and 实发工资 (应发 less the
deductions and the tax) are formulas, written without values as openpyxl writes them: the host
calculates them when it opens the file.

usage: /usr/bin/python3 examples/make_sample.py [OUTPUT]
"""

import os
import sys

from openpyxl import Workbook
from openpyxl.styles import Font, PatternFill

HEADING = ["工号", "姓名", "部门", "岗位", "基本工资", "岗位津贴", "绩效奖金", "应发工资",
           "社保扣款", "公积金", "应纳税所得额", "个人所得税", "实发工资"]

# 工号, 姓名, 部门, 岗位, 基本工资, 岗位津贴, 绩效奖金
EMPLOYEES = [
    ("001", "张伟", "财务部", "经理", 9800, 1500, 2600),
    ("002", "王芳", "财务部", "会计", 6200, 600, 1200),
    ("003", "李娜", "财务部", "出纳", 4800, 400, 800),
    ("004", "刘洋", "销售部", "经理", 9500, 1500, 4800),
    ("005", "陈静", "销售部", "销售代表", 4500, 500, 3650.5),
    ("006", "杨磊", "销售部", "销售代表", 4500, 500, 2875),
    ("007", "赵敏", "销售部", "销售代表", 4300, 500, 5120),
    ("008", "黄强", "销售部", "销售助理", 3800, 300, 900),
    ("009", "周杰", "技术部", "经理", 12000, 2000, 3000),
    ("010", "吴艳", "技术部", "工程师", 9000, 1000, 1800),
    ("011", "徐军", "技术部", "工程师", 8600, 1000, 1500),
    ("012", "孙丽", "技术部", "工程师", 8200, 1000, 1650),
    ("013", "马超", "技术部", "测试员", 6000, 600, 900),
    ("014", "朱婷", "人事部", "经理", 8000, 1200, 1500),
    ("015", "胡斌", "人事部", "专员", 5200, 500, 700),
    ("016", "郭燕", "行政部", "经理", 7500, 1000, 1200),
    ("017", "何平", "行政部", "司机", 4200, 300, 500),
    ("018", "高峰", "行政部", "前台", 3600, 200, 300),
    ("019", "林晓", "市场部", "经理", 9000, 1500, 2200),
    ("020", "罗佳", "市场部", "策划", 6500, 700, 1350),
]

DEPARTMENTS = [
    ("财务部", "张伟", 3, "8001"),
    ("销售部", "刘洋", 5, "8002"),
    ("技术部", "周杰", 5, "8003"),
    ("人事部", "朱婷", 2, "8004"),
    ("行政部", "郭燕", 3, "8005"),
    ("市场部", "林晓", 2, "8006"),
]

# A column width in the file counts 5 pixels of padding beside characters 7 pixels wide.
PADDING = 5 / 7

THRESHOLD = 3500
# Monthly brackets on the taxable amount: upper bound, rate, quick deduction.
BRACKETS = [(1500, 0.03, 0), (4500, 0.10, 105), (9000, 0.20, 555), (35000, 0.25, 1005),
            (55000, 0.30, 2755), (80000, 0.35, 5505), (float("inf"), 0.45, 13505)]


def cents(x):
    return round(x + 1e-9, 2)


def income_tax(taxable):
    if taxable <= 0:
        return 0.0
    for upper, rate, deduction in BRACKETS:
        if taxable <= upper:
            return cents(taxable * rate - deduction)
    raise AssertionError


RATES = "{0.03,0.1,0.2,0.25,0.3,0.35,0.45}"
DEDUCTIONS = "{0,105,555,1005,2755,5505,13505}"


def formula_row(r, row):
    """The row with its calculated columns as formulas (row r of the sheet)."""
    out = list(row)
    out[7] = "=SUM(E%d:G%d)" % (r, r)
    out[10] = "=MAX(0,ROUND(H%d-I%d-J%d-%d,2))" % (r, r, r, THRESHOLD)
    out[11] = "=ROUND(MAX(K%d*%s-%s,0),2)" % (r, RATES, DEDUCTIONS)
    out[12] = "=H%d-I%d-J%d-L%d" % (r, r, r, r)
    return out


def payroll_rows():
    for emp_id, name, dept, post, base, allowance, bonus in EMPLOYEES:
        gross = cents(base + allowance + bonus)
        social = cents(base * 0.105)      # pension 8 %, medical 2 %, unemployment 0.5 %
        fund = cents(base * 0.12)         # housing fund 12 %
        taxable = cents(max(0.0, gross - social - fund - THRESHOLD))
        tax = income_tax(taxable)
        net = cents(gross - social - fund - tax)
        yield [emp_id, name, dept, post, base, allowance, bonus, gross, social, fund, taxable,
               tax, net]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__),
                                                             "payroll.xlsx")
    wb = Workbook()
    ws = wb.active
    ws.title = "工资表"
    ws.append(HEADING)
    for cell in ws[1]:
        cell.font = Font(bold=True)
        cell.fill = PatternFill("solid", fgColor="C0C0C0")
    for r, row in enumerate(payroll_rows(), start=2):
        ws.append(formula_row(r, row))
    for row in ws.iter_rows(min_row=2, min_col=5, max_col=len(HEADING)):
        for cell in row:
            cell.number_format = "#,##0.00"
    widths = [8, 10, 10, 12] + [12] * (len(HEADING) - 4)
    for i, w in enumerate(widths):
        ws.column_dimensions[chr(ord("A") + i)].width = w + PADDING

    dept = wb.create_sheet("部门")
    dept.append(["部门", "负责人", "编制人数", "分机号"])
    for cell in dept[1]:
        cell.font = Font(bold=True)
    for row in DEPARTMENTS:
        dept.append(list(row))
    for letter, w in zip("ABCD", (10, 10, 10, 10)):
        dept.column_dimensions[letter].width = w + PADDING

    wb.save(out)


if __name__ == "__main__":
    main()
