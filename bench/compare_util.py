"""Timing helpers shared by the side-by-side comparison scripts."""

import json
import os
import subprocess
import sys
import time


def timed(fn, repeat):
    """The result of the last run and the wall and CPU seconds of each of `repeat` runs (CPU
    time is steadier on a busy machine)."""
    walls, cpus = [], []
    out = None
    for _ in range(repeat):
        t0, c0 = time.perf_counter(), time.process_time()
        out = fn()
        cpus.append(time.process_time() - c0)
        walls.append(time.perf_counter() - t0)
    return out, (walls, cpus)


def run_bench(build, program, data_flag, data_dir, repeat):
    """Runs a Google Benchmark program of the build on a data folder; returns, for each
    benchmark, the wall and CPU seconds of each repetition."""
    exe = os.path.join(build, program)
    cmd = [exe, "--%s=%s" % (data_flag, data_dir), "--benchmark_format=json",
           "--benchmark_repetitions=%d" % repeat, "--benchmark_min_time=0.01"]
    res = subprocess.run(cmd, check=True, capture_output=True, text=True)
    report = json.loads(res.stdout)
    figures = {}
    for b in report["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit("%s: %s failed: %s" % (program, b["name"], b.get("error_message")))
        if b.get("run_type") != "iteration":
            continue
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        name = b["run_name"] if "run_name" in b else b["name"]
        wall, cpu = figures.setdefault(name, ([], []))
        wall.append(b["real_time"] * scale)
        cpu.append(b["cpu_time"] * scale)
    return figures
