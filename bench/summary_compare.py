#!/usr/bin/python3
"""Side by side: the classified summary against pandas on the same data.

usage: /usr/bin/python3 bench/summary_compare.py BUILD_DIR [RECORDS]

Generates RECORDS records (65,536 by default) of 12 columns: 部门 (20 keys), 项目 (50 keys),
客户 (1,000 keys), 月份, 金额, 数量, 单价, 折扣, 成本, 税额, 备注, 编号. Times pandas on
  - the grouped summary: groupby(["部门", "项目"], sort=False).agg(金额 sum, 数量 count,
    单价 mean, 折扣 min, 成本 max);
  - the same with the detail rows: each group's records followed by its subtotal row and a
    grand total row (groupby, ngroup, concat and a stable sort);
  - the cross-tab: pivot_table(index="客户", columns="项目", values 金额 sum and 数量 count);
runs BUILD_DIR/summary_bench on the same file, checks that the grouped summary and the cross-tab
give the same figures as pandas, and prints both sets of timings.
"""

import math
import os
import statistics
import sys
import tempfile

import numpy as np
import pandas as pd

from compare_util import run_bench, timed

KEYS = ["部门", "项目"]
AGG = {"金额": "sum", "数量": "count", "单价": "mean", "折扣": "min", "成本": "max"}
COLUMNS = ["部门", "项目", "客户", "月份", "金额", "数量", "单价", "折扣", "成本", "税额", "备注", "编号"]


def make_data(records, seed=20261215):
    rng = np.random.default_rng(seed)

    def money():
        # cents 1..99 so that every amount has one text form in both programs
        return (rng.integers(0, 100000, records) * 100 + rng.integers(1, 100, records)) / 100.0

    notes = np.array(["", "加急", "月结", "现金", ""], dtype=object)
    return pd.DataFrame({
        "部门": ["部门%d" % v for v in rng.integers(0, 20, records)],
        "项目": ["项目%d" % v for v in rng.integers(0, 50, records)],
        "客户": ["客户%d" % v for v in rng.integers(0, 1000, records)],
        "月份": ["%d月" % v for v in rng.integers(1, 13, records)],
        "金额": money(),
        "数量": rng.integers(1, 101, records),
        "单价": money(),
        "折扣": rng.integers(1, 100, records) / 100.0,
        "成本": money(),
        "税额": money(),
        "备注": notes[rng.integers(0, 5, records)],
        "编号": ["NO%d" % i for i in range(1, records + 1)],
    }, columns=COLUMNS)


def pandas_grouped(df):
    return df.groupby(KEYS, sort=False).agg(AGG)


def pandas_detail(df):
    """Each group's records in sheet order, then its subtotal row; a grand total row last."""
    g = df.groupby(KEYS, sort=False)
    sub = g.agg(AGG).reset_index()
    sub["备注"] = "小计:"
    sub["_g"] = np.arange(len(sub))
    sub["_o"] = 1
    rows = df.assign(_g=g.ngroup().to_numpy(), _o=0)
    out = pd.concat([rows, sub], ignore_index=True).sort_values(["_g", "_o"], kind="mergesort")
    total = pd.DataFrame({"金额": [sub["金额"].sum()], "数量": [sub["数量"].sum()], "备注": ["合计:"]})
    return pd.concat([out.drop(columns=["_g", "_o"]), total], ignore_index=True)


def pandas_crosstab(df):
    return pd.pivot_table(df, index="客户", columns="项目", values=["金额", "数量"],
                          aggfunc={"金额": "sum", "数量": "count"}, sort=False)


def run_cpp(build, data_dir, repeat):
    return run_bench(build, "summary_bench", "summary_data", data_dir, repeat)


def num(x):
    return "" if pd.isna(x) else "%.10g" % x


def same(a, b):
    """Cells agree: equal texts, or numbers equal to 1e-9 (sums may add in another order)."""
    if a == b:
        return True
    try:
        return math.isclose(float(a), float(b), rel_tol=1e-9)
    except ValueError:
        return False


def same_rows(x, y):
    return len(x) == len(y) and all(same(a, b) for a, b in zip(x, y))


def first_difference(got, want):
    return next((i for i, (a, e) in enumerate(zip(got, want)) if not same_rows(a, e)),
                min(len(got), len(want)))


def read_tsv(path):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n").split("\t") for line in f]


def check_grouped(expected, path):
    """The C++ group rows hold the two keys in columns 1-2 and the five figures in 5-9."""
    actual = read_tsv(path)
    want = [[k1, k2, num(r["金额"]), num(r["数量"]), num(r["单价"]), num(r["折扣"]), num(r["成本"])]
            for (k1, k2), r in expected.iterrows()]
    got = [row[0:2] + row[4:9] for row in actual]
    if len(got) != len(want) or not all(map(same_rows, got, want)):
        bad = first_difference(got, want)
        sys.exit("grouped summaries differ at group %d: cpp %r, pandas %r" % (
            bad + 1, got[bad] if bad < len(got) else None, want[bad] if bad < len(want) else None))
    return len(want)


def check_crosstab(df, expected, path):
    """Rows and column blocks in order of first occurrence; empty where pandas has NaN."""
    actual = read_tsv(path)
    rows = pd.unique(df["客户"])
    cols = pd.unique(df["项目"])
    sums = expected["金额"].reindex(index=rows, columns=cols)
    counts = expected["数量"].reindex(index=rows, columns=cols)
    head = [["客户"] + [x for c in cols for x in (c, "")],
            ["汇总方式=>"] + ["金额 求和", "数量 计数"] * len(cols)]
    want = head + [[r] + [x for c in cols for x in (num(sums.at[r, c]), num(counts.at[r, c]))]
                   for r in rows]
    if len(actual) != len(want) or not all(map(same_rows, actual, want)):
        bad = first_difference(actual, want)
        sys.exit("cross-tabs differ at row %d: cpp %r, pandas %r" % (
            bad + 1, actual[bad][:6] if bad < len(actual) else None,
            want[bad][:6] if bad < len(want) else None))
    return len(rows), len(cols)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    records = int(sys.argv[2]) if len(sys.argv) > 2 else 65536
    repeat = 5
    df = make_data(records)
    with tempfile.TemporaryDirectory(prefix="summary_compare_") as tmp:
        df.to_csv(os.path.join(tmp, "records.tsv"), sep="\t", index=False)

        grouped, pd_grouped = timed(lambda: pandas_grouped(df), repeat)
        _, pd_detail = timed(lambda: pandas_detail(df), repeat)
        crosstab, pd_cross = timed(lambda: pandas_crosstab(df), repeat)
        cpp = run_cpp(build, tmp, repeat)
        groups = check_grouped(grouped, os.path.join(tmp, "cpp_grouped.tsv"))
        row_keys, col_keys = check_crosstab(df, crosstab, os.path.join(tmp, "cpp_crosstab.tsv"))

    def med(ts):
        return statistics.median(ts)

    def fmt(t):
        walls, cpus = t
        return "wall %7.1f ms   cpu %7.1f ms" % (med(walls) * 1e3, med(cpus) * 1e3)

    def ratio(p, c):
        return "%.1fx / %.1fx" % (med(p[0]) / med(c[0]), med(p[1]) / med(c[1]))

    print("records %d x 12 columns; grouped: 2 grouping fields, %d groups, sum/count/average/"
          "min/max; cross-tab: %d row keys x %d column keys, 2 value fields; results identical"
          % (records, groups, row_keys, col_keys))
    print("medians of %d runs; the ratios are pandas time / suanpan time (wall / cpu)" % repeat)
    rows = [
        ("grouped, no detail", pd_grouped, "BM_GroupedEngine/detail:0", "BM_GroupedWindow/detail:0", 0.3),
        ("grouped, detail", pd_detail, "BM_GroupedEngine/detail:1", "BM_GroupedWindow/detail:1", 0.5),
        ("cross-tab", pd_cross, "BM_CrossTabEngine", "BM_CrossTabWindow", 0.3),
    ]
    failed = []
    for label, pd_times, engine_name, window_name, limit in rows:
        engine = cpp[engine_name]
        window = cpp[window_name]
        print("%-19s pandas             %s" % (label, fmt(pd_times)))
        print("%-19s suanpan engine     %s   %s" % ("", fmt(engine), ratio(pd_times, engine)))
        print("%-19s suanpan OK button  %s   %s (sheet read, result sheet written)"
              % ("", fmt(window), ratio(pd_times, window)))
        if med(engine[0]) > limit or med(window[0]) > limit:
            failed.append("%s over %.1f s" % (label, limit))
        if med(engine[1]) > med(pd_times[1]):
            failed.append("%s engine slower than pandas" % label)
    print("OK button: 65,535 records under the header row (the sheet's rows); with detail "
          "64,534, so that records, subtotals and the grand total fit the sheet")
    if failed:
        sys.exit("slower than required: " + ", ".join(failed))


if __name__ == "__main__":
    main()
