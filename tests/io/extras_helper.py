#!/usr/bin/python3
"""Notes, links and validation rules of .xlsx files through openpyxl, a reader no one here wrote.

  extras_helper.py make PATH   writes a workbook with notes, links and validation rules
  extras_helper.py dump PATH   prints them, one line each, sorted
"""
import sys
import warnings

import openpyxl
from openpyxl.comments import Comment
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.worksheet.hyperlink import Hyperlink


def make(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "工资"
    other = wb.create_sheet("明细")
    ws["A1"] = "姓名"
    ws["B2"] = 4200
    ws["B2"].comment = Comment("基本工资\n含补贴", "会计")
    ws["C3"] = "说明"
    ws["C3"].comment = Comment("待核对", "")
    ws["A5"] = "官网"
    ws["A5"].hyperlink = "https://example.com/工资?a=1"
    ws["A5"].hyperlink.tooltip = "打开网站"
    ws["A6"] = 12.5
    ws["A6"].number_format = "0.00"
    ws["A6"].hyperlink = Hyperlink(ref="A6", location="'明细'!B2")
    other["B2"] = "目标"
    dv = DataValidation(type="list", formula1='"财务部,人事部"', allow_blank=True,
                        showInputMessage=True, showErrorMessage=True,
                        promptTitle="部门", prompt="请选择部门", errorTitle="错误", error="只能选列表中的部门")
    dv.add("D2:D20")
    dv.add("F2")
    ws.add_data_validation(dv)
    whole = DataValidation(type="whole", operator="between", formula1="0", formula2="100",
                           errorStyle="warning", showErrorMessage=True, error="0 到 100")
    whole.add("E2:E20")
    ws.add_data_validation(whole)
    dec = DataValidation(type="decimal", operator="greaterThan", formula1="1.5",
                         showErrorMessage=True)
    dec.add("G2")
    ws.add_data_validation(dec)
    wb.save(path)


def dump(path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # extensions openpyxl does not read
        wb = openpyxl.load_workbook(path)
    lines = []
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for c in row:
                if c.comment is not None:
                    lines.append("note %s!%s %r %r" % (ws.title, c.coordinate, c.comment.text,
                                                       c.comment.author))
                if c.hyperlink is not None:
                    h = c.hyperlink
                    target = h.target or ""
                    # A relative file written as file:///Book2.xlsx or Book2.xlsx is one file.
                    if target.startswith("file:///") and ":" not in target[8:]:
                        target = target[8:]
                    lines.append("link %s!%s %r %r %r value=%r format=%r" % (
                        ws.title, c.coordinate, target, h.location or "",
                        h.tooltip or "", c.value, c.number_format))
        rules = {}
        for dv in ws.data_validations.dataValidation:
            # "between" is the operator a rule without one has.
            op = dv.operator or ("" if dv.type in (None, "list", "custom") else "between")
            key = (dv.type, op, dv.formula1, dv.formula2, bool(dv.allow_blank),
                   bool(dv.showInputMessage), bool(dv.showErrorMessage), dv.errorStyle or "stop",
                   dv.promptTitle, dv.prompt, dv.errorTitle, dv.error)
            rules.setdefault(key, []).extend(str(r) for r in dv.sqref.ranges)
        for key, areas in rules.items():
            lines.append("rule %s %s %r" % (ws.title, " ".join(sorted(areas)), key))
    for line in sorted(lines):
        print(line)


if __name__ == "__main__":
    {"make": make, "dump": dump}[sys.argv[1]](sys.argv[2])
