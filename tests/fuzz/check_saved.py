"""Runs the importer's fuzz target over inputs with SUANPAN_FUZZ_SAVED_DIR set, so that every
workbook it opened is saved there, and checks each saved file with another reader: openpyxl must
load it and find a worksheet in it.

usage: /usr/bin/python3 check_saved.py TARGET INPUT_DIR...
TARGET is the fuzz target (the libFuzzer build, run with -runs=0) or its replay program.
"""

import os
import subprocess
import sys
import tempfile
import warnings


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    try:
        from openpyxl import load_workbook
    except ImportError:
        print("SKIP: python3-openpyxl is not installed; the saved files are not checked")
        return 0
    target, inputs = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory(prefix="suanpan-fuzz-saved-") as saved:
        env = dict(os.environ, SUANPAN_FUZZ_SAVED_DIR=saved)
        args = [target]
        if not target.endswith("_replay"):
            args += ["-runs=0"]
        subprocess.run(args + inputs, env=env, check=True, stdout=subprocess.DEVNULL)
        files = sorted(f for f in os.listdir(saved) if f.endswith(".xlsx"))
        if not files:
            print("no input opened, so nothing was saved")
            return 1
        bad = []
        for name in files:
            try:
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore")
                    book = load_workbook(os.path.join(saved, name))
                if not book.worksheets:
                    bad.append("%s: no worksheet" % name)
            except Exception as e:  # any failure to read is what this check looks for
                bad.append("%s: %s: %s" % (name, type(e).__name__, e))
        print("%d saved workbooks read by openpyxl, %d failed" % (len(files), len(bad)))
        for line in bad:
            print("  " + line)
        return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
