#!/usr/bin/python3
"""Side by side: the multi-condition lookup against pandas on the same data.

usage: /usr/bin/python3 bench/lookup_compare.py BUILD_DIR [RECORDS [KEYS]]

Generates RECORDS searched records (c1 text, c2 whole number, results r1 number, r2 text,
r3 amount with cents) and KEYS selected keys (c1, c2), 65,536 each by default; times pandas
(merge on the two conditions, then groupby joining the matches of each key with "♀"); runs
BUILD_DIR/lookup_bench on the same files; checks that both give the same result table and
prints the figures.
"""

import os
import statistics
import sys
import tempfile

import numpy as np
import pandas as pd

from compare_util import run_bench, timed

SEP = "\u2640"
RESULTS = ["r1", "r2", "r3"]


def make_data(records, keys, seed=20261215):
    rng = np.random.default_rng(seed)
    rec = pd.DataFrame({
        "c1": ["K%d" % v for v in rng.integers(0, 10000, records)],
        "c2": rng.integers(0, 10, records),
        "r1": rng.integers(0, 100000, records),
        "r2": ["名%d" % i for i in range(1, records + 1)],
        # cents 1..99 so that every amount has a fraction and one text form in both programs
        "r3": (rng.integers(0, 100000, records) * 100 + rng.integers(1, 100, records)) / 100.0,
    })
    key = pd.DataFrame({
        "c1": ["K%d" % v for v in rng.integers(0, 10000, keys)],
        "c2": rng.integers(0, 10, keys),
    })
    return rec, key


def pandas_lookup(rec, key):
    """merge + groupby: one output row per key, the matches' values joined with ♀."""
    texts = rec.copy()
    for c in RESULTS:
        texts[c] = texts[c].astype(str)
    left = key.reset_index()
    merged = left.merge(texts, on=["c1", "c2"], how="left", sort=False)
    joined = merged.dropna(subset=["r1"]).groupby("index", sort=True)[RESULTS].agg(SEP.join)
    return key.join(joined)


def pandas_lookup_lean(rec, key):
    """The same, grouping only the keys that match several records."""
    texts = rec.copy()
    for c in RESULTS:
        texts[c] = texts[c].astype(str)
    merged = key.reset_index().merge(texts, on=["c1", "c2"], how="inner", sort=False)
    several = merged["index"].duplicated(keep=False)
    single = merged.loc[~several].set_index("index")[RESULTS]
    joined = merged.loc[several].groupby("index", sort=False)[RESULTS].agg(SEP.join)
    return key.join(pd.concat([single, joined]))


def run_cpp(build, data_dir, repeat):
    return run_bench(build, "lookup_bench", "lookup_data", data_dir, repeat)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    records = int(sys.argv[2]) if len(sys.argv) > 2 else 65536
    keys = int(sys.argv[3]) if len(sys.argv) > 3 else 65536
    repeat = 5
    rec, key = make_data(records, keys)
    with tempfile.TemporaryDirectory(prefix="lookup_compare_") as tmp:
        rec.to_csv(os.path.join(tmp, "records.tsv"), sep="\t", index=False)
        key.to_csv(os.path.join(tmp, "keys.tsv"), sep="\t", index=False)

        out, pd_times = timed(lambda: pandas_lookup(rec, key), repeat)
        lean, lean_times = timed(lambda: pandas_lookup_lean(rec, key), repeat)
        cpp = run_cpp(build, tmp, repeat)

        # The same result table, cell by cell (text forms; no match is empty).
        expected = out[RESULTS].fillna("").astype(str).values.tolist()
        if lean[RESULTS].fillna("").astype(str).values.tolist() != expected:
            sys.exit("the two pandas variants differ")
        with open(os.path.join(tmp, "cpp_result.tsv"), encoding="utf-8") as f:
            actual = [line.rstrip("\n").split("\t") for line in f]
        if actual != expected:
            bad = next(i for i, (a, e) in enumerate(zip(actual, expected)) if a != e) \
                if len(actual) == len(expected) else min(len(actual), len(expected))
            sys.exit("results differ at key row %d: cpp %r, pandas %r" % (
                bad + 1, actual[bad] if bad < len(actual) else None,
                expected[bad] if bad < len(expected) else None))
        matched = sum(1 for row in expected if row[0])
        joined = sum(1 for row in expected if SEP in row[0])

    def fmt(times):
        wall, cpu = times
        return "wall median %7.1f ms (best %7.1f)   cpu median %7.1f ms" % (
            statistics.median(wall) * 1e3, min(wall) * 1e3, statistics.median(cpu) * 1e3)

    engine = cpp.get("BM_LookupEngine", ([], []))
    window = cpp.get("BM_LookupWindow", ([], []))
    print("records %d, keys %d, two conditions, three result fields; %d keys matched, "
          "%d of them several records; results identical" % (records, keys, matched, joined))
    print("pandas merge + groupby join           %s" % fmt(pd_times))
    print("pandas, grouping only several matches %s" % fmt(lean_times))
    print("suanpan lookup engine                 %s" % fmt(engine))
    print("suanpan frmFindD OK, sheet in and out %s" % fmt(window))
    print("  (the OK run: 65,535 records under the header row and 65,535 selected keys, "
          "the most a sheet holds)")
    med = statistics.median
    print("engine %.1fx as fast as pandas (wall), %.1fx (cpu); whole OK run %.1fx (wall), "
          "%.1fx (cpu)" % (med(pd_times[0]) / med(engine[0]), med(pd_times[1]) / med(engine[1]),
                           med(pd_times[0]) / med(window[0]), med(pd_times[1]) / med(window[1])))
    print("engine against the lean pandas variant: %.1fx (cpu)"
          % (med(lean_times[1]) / med(engine[1])))
    if med(engine[0]) > 0.5 or med(engine[0]) > med(pd_times[0]):
        sys.exit("lookup slower than required (0.5 s and pandas)")


if __name__ == "__main__":
    main()
