"""Opening and saving .xlsx files, whole processes side by side in one run: suanpan against
python3-openpyxl, SheetJS (`xlsx` from npm, run by node) and the inflate floor
(`unzip -p FILE | wc -c`), with CPU time, wall time and peak memory of each process.

Files: the 65,536 x 20 workbook of numbers and short Chinese texts with its texts as shared
strings (as Excel writes them) and as inline strings (as openpyxl and suanpan write them), and a
styled 10,000-row payroll with formulas.

usage: /usr/bin/python3 bench/io_compare.py BUILD_DIR [--rows N] [--payroll-rows N]
SheetJS is installed with npm into BUILD_DIR/sheetjs on first use; without node or npm its
columns say why they are missing.
Targets (CPU time): open 20x openpyxl and 10x SheetJS, within 2.5x of the inflate floor;
open + save 12x openpyxl. Last, the benchmark workbook is saved with its texts as shared strings
(the default) and as inline strings, and each saved file is read back by every reader.
"""

import html
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile


def launch(cmd, shell=False):
    """CPU seconds (user + system), wall seconds and peak memory (MB) of one process started
    by /usr/bin/time (a process forked from this one would count this one's memory as its
    own). The CPU time is the launcher's with the process it waited for, as the kernel counts
    it in microseconds (/usr/bin/time prints hundredths only, too coarse for a small file)."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as t:
        full = ["/usr/bin/time", "-f", "%e %M", "-o", t.name]
        full += ["/bin/sh", "-c", cmd] if shell else cmd
        proc = subprocess.Popen(full, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        err = proc.stderr.read()
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            raise RuntimeError("%s failed: %s" % (cmd if shell else " ".join(cmd),
                                                  err.decode(errors="replace").strip()))
        wall, kb = t.read().split()[-2:]
    return usage.ru_utime + usage.ru_stime, float(wall), int(kb) / 1024.0


LAUNCHER_CPU = None


def run(cmd, shell=False):
    """launch(), less the CPU time the launcher takes by itself (measured once)."""
    global LAUNCHER_CPU
    if LAUNCHER_CPU is None:
        LAUNCHER_CPU = min(launch(["/bin/true"])[0] for _ in range(5))
    cpu, wall, mb = launch(cmd, shell)
    return max(cpu - LAUNCHER_CPU, 0.0), wall, mb


def best(cmd, repeat, shell=False):
    """The run of least CPU time of `repeat` runs (the machine may be shared)."""
    return min((run(cmd, shell) for _ in range(repeat)), key=lambda r: r[0])


def make_data(path, rows, cols):
    from openpyxl import Workbook

    family = "张王李赵刘陈杨黄周吴"
    given = "伟芳娜敏静强磊洋艳军杰"
    depts = ["财务部", "销售部", "人事部", "技术部", "市场部", "行政部"]
    rnd = random.Random(7)
    wb = Workbook(write_only=True)
    ws = wb.create_sheet("数据")
    ws.append(["字段%d" % (c + 1) for c in range(cols)])
    for _ in range(rows - 1):
        row = []
        for c in range(cols):
            if c % 4 == 0:
                row.append(rnd.choice(family) + rnd.choice(given))
            elif c % 4 == 2:
                row.append(rnd.choice(depts))
            else:
                row.append(round(rnd.uniform(0, 20000), 2))
        ws.append(row)
    wb.save(path)


def to_shared_strings(src, dst):
    """The same workbook with its inline strings turned into shared strings."""
    index, strings = {}, []

    def shared(m):
        text = html.unescape(m.group(4))
        if text not in index:
            index[text] = len(strings)
            strings.append(text)
        return '<c r="%s"%s%s t="s"><v>%d</v></c>' % (m.group(1), m.group(2), m.group(3),
                                                     index[text])

    cell = re.compile(r'<c r="([A-Z]+[0-9]+)"((?: s="[0-9]+")?) t="inlineStr"((?: s="[0-9]+")?)>'
                      r'<is><t[^>]*>([^<]*)</t></is></c>')

    with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as zout:
        for info in zin.infolist():
            data = zin.read(info.filename)
            if info.filename.startswith("xl/worksheets/sheet"):
                data = cell.sub(shared, data.decode()).encode()
            elif info.filename == "[Content_Types].xml" and b"sharedStrings" not in data:
                data = data.replace(
                    b"</Types>",
                    b'<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
                    b'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
            elif info.filename == "xl/_rels/workbook.xml.rels" and b"sharedStrings" not in data:
                data = data.replace(
                    b"</Relationships>",
                    b'<Relationship Id="rIdSst" Type="http://schemas.openxmlformats.org/'
                    b'officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>'
                    b"</Relationships>")
            zout.writestr(info.filename, data)
        sst = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<sst xmlns="http://'
               'schemas.openxmlformats.org/spreadsheetml/2006/main" count="%d" uniqueCount="%d">'
               % (len(strings), len(strings))]
        sst += ["<si><t>%s</t></si>" % html.escape(s, quote=False) for s in strings]
        sst.append("</sst>")
        zout.writestr("xl/sharedStrings.xml", "".join(sst).encode())


def make_payroll(path, rows):
    """A styled payroll: bold filled headings, money formats, borders, three formula columns."""
    from openpyxl import Workbook
    from openpyxl.styles import Border, Font, PatternFill, Side

    rnd = random.Random(11)
    wb = Workbook()
    ws = wb.active
    ws.title = "工资表"
    heads = ["工号", "姓名", "部门", "基本工资", "岗位津贴", "绩效", "扣款", "应发工资", "个税", "实发工资"]
    ws.append(heads)
    bold, fill = Font(bold=True), PatternFill("solid", fgColor="FFFF00")
    thin = Side(style="thin")
    border = Border(left=thin, right=thin, top=thin, bottom=thin)
    for c in range(1, len(heads) + 1):
        ws.cell(1, c).font, ws.cell(1, c).fill = bold, fill
    depts = ["财务部", "销售部", "人事部", "技术部"]
    for r in range(2, rows + 1):
        ws.append(["E%05d" % r, "员工%d" % r, rnd.choice(depts), rnd.randint(3000, 20000),
                   rnd.randint(0, 3000), round(rnd.uniform(0, 5000), 2), rnd.randint(0, 500),
                   "=D%d+E%d+F%d-G%d" % (r, r, r, r), "=MAX(0,(H%d-5000)*0.1)" % r,
                   "=H%d-I%d" % (r, r)])
        for c in range(4, 11):
            cell = ws.cell(r, c)
            cell.number_format = "#,##0.00"
            cell.border = border
    wb.save(path)


def sheetjs(build):
    """The node command line that runs SheetJS, or the reason it cannot run."""
    node, npm = shutil.which("node"), shutil.which("npm")
    if not node or not npm:
        return None, "node or npm is not installed"
    folder = os.path.abspath(os.path.join(build, "sheetjs"))
    if not os.path.isdir(os.path.join(folder, "node_modules", "xlsx")):
        os.makedirs(folder, exist_ok=True)
        res = subprocess.run([npm, "install", "--no-audit", "--no-fund", "xlsx"], cwd=folder,
                             capture_output=True, text=True)
        if res.returncode != 0:
            return None, "npm install xlsx failed: " + res.stderr.strip().splitlines()[-1]
    script = os.path.join(folder, "io.js")
    with open(script, "w") as f:
        f.write("const X = require(%r);\n" % os.path.join(folder, "node_modules", "xlsx"))
        f.write("const wb = X.readFile(process.argv[2]);\n"
                "if (process.argv[3]) X.writeFile(wb, process.argv[3]);\n")
    return [node, "--max-old-space-size=8192", script], None


def main():
    build = sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("--") else "build"
    rows, payroll_rows = 65536, 10000
    if "--rows" in sys.argv:
        rows = int(sys.argv[sys.argv.index("--rows") + 1])
    if "--payroll-rows" in sys.argv:
        payroll_rows = int(sys.argv[sys.argv.index("--payroll-rows") + 1])
    bench = os.path.abspath(os.path.join(build, "io_bench"))
    if not os.access(bench, os.X_OK):
        sys.exit("io_bench not found in %s (build the io_bench target first)" % build)
    node_cmd, node_missing = sheetjs(build)
    py = "/usr/bin/python3"
    opx_open = "from openpyxl import load_workbook; import sys; load_workbook(sys.argv[1])"
    opx_save = ("from openpyxl import load_workbook; import sys; "
                "load_workbook(sys.argv[1]).save(sys.argv[2])")

    with tempfile.TemporaryDirectory(prefix="suanpan-io-compare-") as tmp:
        inline = os.path.join(tmp, "inline.xlsx")
        shared = os.path.join(tmp, "shared.xlsx")
        payroll_inline = os.path.join(tmp, "payroll.xlsx")
        payroll = os.path.join(tmp, "payroll_shared.xlsx")
        make_data(inline, rows, 20)
        to_shared_strings(inline, shared)
        make_payroll(payroll_inline, payroll_rows)
        to_shared_strings(payroll_inline, payroll)
        out = os.path.join(tmp, "out.xlsx")
        files = [("%d x 20, shared strings" % rows, shared),
                 ("%d x 20, inline strings" % rows, inline),
                 ("payroll %d rows, styled, formulas" % payroll_rows, payroll)]
        print("CPU s / wall s / peak MB of whole processes (suanpan and the floor: best of 2, "
              "of 5 for files under 20 MB of sheet XML; the others: one run)")
        ok = True
        for label, path in files:
            sheet_xml = sum(i.file_size for i in zipfile.ZipFile(path).infolist()
                            if i.filename.startswith("xl/worksheets/"))
            print("\n== %s: %.1f MB file, %.1f MB of sheet XML" % (
                label, os.path.getsize(path) / 1e6, sheet_xml / 1e6))
            res = {}
            repeat = 2 if sheet_xml > 20e6 else 5
            res["floor"] = best("unzip -p '%s' | wc -c" % path, repeat, shell=True)
            res["suanpan"] = best([bench, "--once=open", "--file=" + path], repeat)
            res["suanpan+save"] = best([bench, "--once=save", "--file=" + path, "--out=" + out],
                                       repeat)
            res["openpyxl"] = best([py, "-c", opx_open, path], 1)
            res["openpyxl+save"] = best([py, "-c", opx_save, path, out], 1)
            if node_cmd:
                try:
                    res["sheetjs"] = best(node_cmd + [path], 1)
                    res["sheetjs+save"] = best(node_cmd + [path, out], 1)
                except RuntimeError as e:
                    node_missing = str(e)
            for name in ("floor", "suanpan", "suanpan+save", "openpyxl", "openpyxl+save",
                         "sheetjs", "sheetjs+save"):
                if name in res:
                    cpu, wall, mb = res[name]
                    print("  %-14s %7.3f / %6.2f / %7.0f" % (name, cpu, wall, mb))
                elif name.startswith("sheetjs"):
                    print("  %-14s skipped: %s" % (name, node_missing))
            ours, ours_save = res["suanpan"][0], res["suanpan+save"][0]
            checks = [("open vs openpyxl", res["openpyxl"][0] / ours, 20, True),
                      ("open+save vs openpyxl", res["openpyxl+save"][0] / ours_save, 12, True),
                      ("open vs inflate floor", ours / res["floor"][0], 2.5, False)]
            if "sheetjs" in res:
                checks.append(("open vs SheetJS", res["sheetjs"][0] / ours, 10, True))
            for what, ratio, target, higher in checks:
                met = ratio >= target if higher else ratio <= target
                ok &= met
                print("  %-24s %6.1fx  (target %s %gx: %s)" % (
                    what, ratio, ">=" if higher else "<=", target, "met" if met else "missed"))
        print("\n== saving the %d x 20 workbook with its texts shared and inline: write, then the "
              "saved file read back (CPU s / wall s / peak MB)" % rows)
        for storage in ("shared", "inline"):
            saved = os.path.join(tmp, "saved_%s.xlsx" % storage)
            save = best([bench, "--once=save", "--file=" + shared, "--out=" + saved,
                         "--strings=" + storage], 2)
            sheet_xml = sum(i.file_size for i in zipfile.ZipFile(saved).infolist()
                            if i.filename.startswith("xl/worksheets/"))
            print("  %s strings: %.1f MB file, %.1f MB of sheet XML" % (
                storage, os.path.getsize(saved) / 1e6, sheet_xml / 1e6))
            readers = [("open+save", save),
                       ("read: suanpan", best([bench, "--once=open", "--file=" + saved], 2)),
                       ("read: openpyxl", best([py, "-c", opx_open, saved], 1))]
            if node_cmd:
                try:
                    readers.append(("read: SheetJS", best(node_cmd + [saved], 1)))
                except RuntimeError as e:
                    readers.append(("read: SheetJS", None))
                    node_missing = str(e)
            for name, r in readers:
                if r is None:
                    print("    %-16s skipped: %s" % (name, node_missing))
                else:
                    print("    %-16s %7.2f / %6.2f / %7.0f" % (name, r[0], r[1], r[2]))
        print("\nall targets: %s" % ("met" if ok else "missed"))


if __name__ == "__main__":
    main()
