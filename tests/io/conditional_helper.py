#!/usr/bin/python3
"""Theme colours and conditional formats of .xlsx files through openpyxl, a reader no one here
wrote.

  conditional_helper.py theme-make PATH    cells whose font, fill and border colours are theme
                                           colours with tints, and a palette colour
  conditional_helper.py theme-expect PATH  the RGB each of those colours stands for, worked out
                                           here from the file's own theme part
  conditional_helper.py theme-dump PATH    the colours as written: RGB only
  conditional_helper.py cf-make PATH       a sheet with conditional formats of several kinds
  conditional_helper.py cf-icons PATH      a sheet with an icon set and a rule of another kind
  conditional_helper.py cf-far PATH        rules whose first area lies past the host's columns
  conditional_helper.py cf-dump PATH       the rules of every sheet, one line each, sorted
"""
import colorsys
import sys
import warnings
import xml.etree.ElementTree as ET
import zipfile

import openpyxl
from openpyxl.formatting.rule import (CellIsRule, ColorScaleRule, DataBarRule, FormulaRule,
                                      Rule)
from openpyxl.styles import Border, Color, Font, PatternFill, Side
from openpyxl.styles.differential import DifferentialStyle

# Cells and the colour each shows: (cell, what, colour element)
THEMED = [
    ("A1", "font", Color(theme=4, tint=0.3999755851924192)),
    ("A2", "fill", Color(theme=5, tint=-0.249977111117893)),
    ("A3", "border", Color(theme=3, tint=0.5999938962981048)),
    ("A4", "font", Color(theme=7, tint=-0.499984740745262)),
    ("A5", "fill", Color(theme=9, tint=0.7999816888943144)),
    ("A6", "font", Color(indexed=10)),
]


def theme_make(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "主题"
    for ref, what, color in THEMED:
        c = ws[ref]
        c.value = ref
        if what == "font":
            c.font = Font(color=color)
        elif what == "fill":
            c.fill = PatternFill(fill_type="solid", fgColor=color)
        else:
            c.border = Border(left=Side(style="thin", color=color))
    wb.save(path)


def theme_colors(path):
    ns = {"a": "http://schemas.openxmlformats.org/drawingml/2006/main"}
    with zipfile.ZipFile(path) as z:
        root = ET.fromstring(z.read("xl/theme/theme1.xml"))
    scheme = root.find(".//a:clrScheme", ns)
    by_name = {}
    for slot in scheme:
        name = slot.tag.split("}")[1]
        c = slot[0]
        by_name[name] = c.get("lastClr") or c.get("val")
    order = ["lt1", "dk1", "lt2", "dk2"] + ["accent%d" % i for i in range(1, 7)] + \
        ["hlink", "folHlink"]
    return [by_name[n] for n in order]


def tinted(hex6, tint):
    r, g, b = (int(hex6[i:i + 2], 16) / 255 for i in (0, 2, 4))
    h, l, s = colorsys.rgb_to_hls(r, g, b)
    l = l * (1 + tint) if tint < 0 else l * (1 - tint) + tint
    r, g, b = colorsys.hls_to_rgb(h, l, s)
    return "%02X%02X%02X" % tuple(int(v * 255 + 0.5) for v in (r, g, b))


def theme_expect(path):
    theme = theme_colors(path)
    # The standard palette's entry 10 (openpyxl's list of it, independent of the code here).
    from openpyxl.styles.colors import COLOR_INDEX
    for ref, what, color in THEMED:
        if color.type == "theme":
            rgb = tinted(theme[color.theme], color.tint)
        else:
            rgb = COLOR_INDEX[color.indexed][2:]
        print("%s %s %s" % (ref, what, rgb))


def theme_dump(path):
    ws = openpyxl.load_workbook(path).active
    for ref, what, _ in THEMED:
        c = ws[ref]
        color = (c.font.color if what == "font" else
                 c.fill.fgColor if what == "fill" else c.border.left.color)
        value = color.rgb if color is not None and color.type == "rgb" else repr(color)
        print("%s %s %s" % (ref, what, value[2:] if len(value) == 8 else value))


def cf_make(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "工资"
    for r in range(1, 11):
        ws.cell(r, 1, r * 100)
        ws.cell(r, 2, "甲" if r % 3 else "乙")
        ws.cell(r, 3, r)
    red = PatternFill(fill_type="solid", start_color="FFC7CE", end_color="FFC7CE")
    ws.conditional_formatting.add(
        "A1:A10", CellIsRule(operator="greaterThan", formula=["500"], fill=red,
                             font=Font(color="9C0006", bold=True)))
    ws.conditional_formatting.add(
        "A1:A10 C1:C10", CellIsRule(operator="between", formula=["2", "$C$10"],
                                    font=Font(italic=True, color="006100")))
    ws.conditional_formatting.add(
        "B1:B10", FormulaRule(formula=["$A1>=300"], stopIfTrue=True,
                              fill=PatternFill(bgColor="C6EFCE")))
    ws.conditional_formatting.add(
        "C1:C10", ColorScaleRule(start_type="min", start_color="F8696B",
                                 mid_type="percentile", mid_value=50, mid_color="FFEB84",
                                 end_type="max", end_color="63BE7B"))
    ws.conditional_formatting.add(
        "A1:A10", DataBarRule(start_type="min", end_type="max", color="638EC6"))
    dup = Rule(type="duplicateValues", dxf=DifferentialStyle(font=Font(color="FF0000")))
    ws.conditional_formatting.add("B1:B10", dup)
    wb.save(path)


def cf_icons(path):
    """An icon set (not kept) beside a rule that is kept."""
    from openpyxl.formatting.rule import IconSetRule
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "图标"
    for r in range(1, 6):
        ws.cell(r, 1, r)
    ws.conditional_formatting.add("A1:A5", IconSetRule("3Arrows", "percent", [0, 33, 67]))
    ws.conditional_formatting.add(
        "A1:A5", CellIsRule(operator="lessThan", formula=["3"], font=Font(color="FF0000")))
    wb.save(path)


def cf_far(path):
    """Rules whose first area lies past column IV: one with a formula, one without."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "远"
    ws["A1"] = 1
    ws.conditional_formatting.add(
        "IW1:IW3 A1:A3", FormulaRule(formula=["IW1>0"], font=Font(color="FF0000")))
    ws.conditional_formatting.add(
        "IW1:IW3 B1:B3", Rule(type="duplicateValues",
                              dxf=DifferentialStyle(font=Font(color="0000FF"))))
    wb.save(path)


def point(v):
    # The lowest and highest values take no number (writers put 0 or none there).
    return v.type if v.type in ("min", "max") else "%s/%s" % (v.type, v.val)


def color_of(c):
    if c is None:
        return None
    if c.type == "rgb":
        return c.rgb[-6:]
    return "%s:%s" % (c.type, c.value)


def cf_dump(path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        wb = openpyxl.load_workbook(path)
    lines = []
    for ws in wb.worksheets:
        for cf in ws.conditional_formatting:
            areas = " ".join(sorted(str(r) for r in cf.sqref.ranges))
            for rule in cf.rules:
                parts = [rule.type, rule.operator or "", "|".join(rule.formula or [])]
                if rule.stopIfTrue:
                    parts.append("stop")
                if rule.colorScale is not None:
                    parts.append("scale " + " ".join(
                        point(v) for v in rule.colorScale.cfvo) + " " +
                        " ".join(color_of(c) for c in rule.colorScale.color))
                if rule.dataBar is not None:
                    parts.append("bar " + " ".join(
                        point(v) for v in rule.dataBar.cfvo) + " " +
                        color_of(rule.dataBar.color))
                if rule.dxf is not None:
                    d = rule.dxf
                    if d.font is not None:
                        parts.append("font %s%s%s" % (color_of(d.font.color),
                                                      " bold" if d.font.b else "",
                                                      " italic" if d.font.i else ""))
                    if d.fill is not None:
                        f = d.fill
                        # A differential fill shows its background colour, or the pattern's
                        # colour when only that is given.
                        c = f.bgColor if f.bgColor is not None and f.bgColor.rgb != "00000000" \
                            else f.fgColor
                        parts.append("fill %s" % color_of(c))
                lines.append("cf %s %s %s" % (ws.title, areas, " ; ".join(parts)))
    for line in sorted(lines):
        print(line)


if __name__ == "__main__":
    {"theme-make": theme_make, "theme-expect": theme_expect, "theme-dump": theme_dump,
     "cf-make": cf_make, "cf-icons": cf_icons, "cf-far": cf_far, "cf-dump": cf_dump}[sys.argv[1]](sys.argv[2])
