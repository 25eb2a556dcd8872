"""Opening and saving a 65,536 x 20 .xlsx (numbers and short Chinese texts): openpyxl against
suanpan (liborcus in, libxlsxwriter out), side by side on the same file in one run.

usage: /usr/bin/python3 bench/io_compare.py BUILD_DIR [--rows N]
Makes the file with openpyxl, times openpyxl's load_workbook and save, then runs
BUILD_DIR/io_bench on the same file, and prints both and the ratios (target: 5x or more).
"""

import json
import os
import random
import subprocess
import sys
import tempfile
import time


def timed(fn):
    """Wall and CPU seconds of one call (the machine may be shared: CPU time is the fairer)."""
    w0, c0 = time.perf_counter(), time.process_time()
    fn()
    return time.perf_counter() - w0, time.process_time() - c0


def main():
    build = sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("--") else "build"
    rows = 65536
    if "--rows" in sys.argv:
        rows = int(sys.argv[sys.argv.index("--rows") + 1])
    cols = 20
    bench = os.path.join(build, "io_bench")
    if not os.access(bench, os.X_OK):
        sys.exit("io_bench not found in %s (build the io_bench target first)" % build)

    from openpyxl import Workbook, load_workbook

    family = "张王李赵刘陈杨黄周吴"
    given = "伟芳娜敏静强磊洋艳军杰"
    depts = ["财务部", "销售部", "人事部", "技术部", "市场部", "行政部"]
    rnd = random.Random(7)
    with tempfile.TemporaryDirectory(prefix="suanpan-io-compare-") as tmp:
        path = os.path.join(tmp, "data.xlsx")
        wb = Workbook()
        ws = wb.active
        ws.title = "数据"
        ws.append(["字段%d" % (c + 1) for c in range(cols)])
        for r in range(rows - 1):
            row = []
            for c in range(cols):
                if c % 4 == 0:
                    row.append(rnd.choice(family) + rnd.choice(given))
                elif c % 4 == 2:
                    row.append(rnd.choice(depts))
                else:
                    row.append(round(rnd.uniform(0, 20000), 2))
            ws.append(row)
        print("file: %d rows x %d columns, numbers and short Chinese texts" % (rows, cols))
        save_py = timed(lambda: wb.save(path))
        print("file size: %.1f MB" % (os.path.getsize(path) / 1e6))
        loaded = []
        load_py = timed(lambda: loaded.append(load_workbook(path)))
        out = os.path.join(tmp, "again.xlsx")
        save_py2 = timed(lambda: loaded[0].save(out))
        save_py = min(save_py, save_py2, key=lambda t: t[1])

        res = subprocess.run([bench, "--file=" + path, "--benchmark_format=json"],
                             check=True, capture_output=True, text=True)
        data = json.loads(res.stdout)
        ours = {}
        for b in data["benchmarks"]:
            scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[b["time_unit"]]
            ours[b["name"]] = (b["real_time"] * scale, b["cpu_time"] * scale)

        def pick(name):
            for key, value in ours.items():
                if key.split("/")[0] == name:
                    return value
            sys.exit("no %s in io_bench output" % name)

        open_ours, save_ours = pick("BM_OpenXlsx"), pick("BM_SaveXlsx")
        print("%-6s %22s %22s %16s" % ("", "openpyxl wall / cpu s", "suanpan wall / cpu s",
                                       "ratio wall / cpu"))
        for label, py, us in (("open", load_py, open_ours), ("save", save_py, save_ours)):
            print("%-6s %12.2f / %7.2f %12.2f / %7.2f %8.1fx / %5.1fx" % (
                label, py[0], py[1], us[0], us[1], py[0] / us[0], py[1] / us[1]))
        ok = all(py[1] / us[1] >= 5 for py, us in ((load_py, open_ours), (save_py, save_ours)))
        print("target 5x (cpu): %s" % ("met" if ok else "missed"))


if __name__ == "__main__":
    main()
