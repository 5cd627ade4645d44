#!/usr/bin/env python3
"""Mutation check of the test suite: applies each mutation of a list, one at a
time, to a scratch copy of the source tree, builds, runs the suite (or the
tests a regular expression selects) and reports which mutations survive,
that is, which the suite does not notice.

    python3 tests/mutate/mutate.py                       # every mutation, the whole suite
    python3 tests/mutate/mutate.py --only 1,5 -R golden  # two of them, some tests
    python3 tests/mutate/mutate.py --list my_mutations.py --keep

The list is a Python file defining MUTATIONS, a list of (file, exact old
text, new text, description); the default is tests/mutate/mutations.py.  The
scratch copy holds the tracked and untracked files of the tree (git
ls-files, ignored files left out) in a fresh folder under /tmp, is built
once with the default preset (without the benchmarks) and must pass the
selected tests before any mutation is applied.  Exit status 0 when every
mutation is killed, 1 when one survives (or does not apply or build), 2
when the setup fails.

Not part of the test command: it builds the tree once per mutation.
Python 3 standard library only.
"""

import argparse
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
FAILED_LINE = re.compile(r"^\s*\d+\s+-\s+(\S+)")


def load_list(path):
    found = importlib.util.spec_from_file_location("mutation_list", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module.MUTATIONS


def copy_tree(target):
    files = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                           cwd=SOURCE, check=True, capture_output=True).stdout.split(b"\0")
    for name in files:
        if not name:
            continue
        rel = os.fsdecode(name)
        src = os.path.join(SOURCE, rel)
        if not os.path.isfile(src):  # deleted in the work tree
            continue
        dst = os.path.join(target, rel)
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        shutil.copy2(src, dst)


def run(cmd, cwd, log):
    with open(log, "w") as out:
        return subprocess.run(cmd, cwd=cwd, stdout=out, stderr=subprocess.STDOUT).returncode


def build(tree, jobs, log):
    return run(["cmake", "--build", "build", "-j", str(jobs)], tree, log) == 0


def failed_tests(tree, regex, jobs, log):
    """The names of the failing tests (an empty list when all pass)."""
    cmd = ["ctest", "--test-dir", "build", "-j", str(jobs), "--timeout", "300",
           "--output-on-failure"]
    if regex:
        cmd += ["-R", regex]
    status = run(cmd, tree, log)
    with open(log) as f:
        text = f.read()
    names, in_list = [], False
    for line in text.splitlines():
        if line.startswith("The following tests FAILED:"):
            in_list = True
            continue
        if in_list:
            m = FAILED_LINE.match(line)
            if m:
                names.append(m.group(1))
            elif line.strip():
                in_list = False
    if status != 0 and not names:
        names.append("(ctest failed: see %s)" % log)
    if "No tests were found" in text:
        names.append("(no tests selected)")
    return names


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--list", default=os.path.join(SOURCE, "tests", "mutate", "mutations.py"),
                   help="Python file defining MUTATIONS")
    p.add_argument("--only", help="comma-separated numbers (from 1) of the mutations to apply")
    p.add_argument("-R", "--tests", help="ctest regular expression of the tests to run")
    p.add_argument("--build-jobs", type=int, default=6)
    p.add_argument("--test-jobs", type=int, default=8)
    p.add_argument("--keep", action="store_true", help="keep the scratch copy and its logs")
    a = p.parse_args()

    mutations = load_list(a.list)
    chosen = range(1, len(mutations) + 1)
    if a.only:
        chosen = [int(k) for k in a.only.split(",")]
    scratch = tempfile.mkdtemp(prefix="fylk-mutate-")
    logs = os.path.join(scratch, "logs")
    os.makedirs(logs)
    tree = os.path.join(scratch, "tree")
    print("scratch copy: %s" % tree, flush=True)
    copy_tree(tree)
    if run(["cmake", "--preset", "default", "-DFYLK_BUILD_BENCHMARKS=OFF"], tree,
           os.path.join(logs, "configure.log")) != 0 or not build(
               tree, a.build_jobs, os.path.join(logs, "build-0.log")):
        print("the unmutated tree does not configure or build: see %s" % logs)
        return 2
    baseline = failed_tests(tree, a.tests, a.test_jobs, os.path.join(logs, "test-0.log"))
    if baseline:
        print("the unmutated tree fails: %s" % ", ".join(baseline))
        return 2

    results = []
    for k in chosen:
        path, old, new, what = mutations[k - 1]
        target = os.path.join(tree, path)
        with open(target) as f:
            original = f.read()
        start = time.monotonic()
        if original.count(old) != 1:
            verdict, tests = "NOT APPLIED (old text found %d times)" % original.count(old), []
        else:
            with open(target, "w") as f:
                f.write(original.replace(old, new))
            try:
                if not build(tree, a.build_jobs, os.path.join(logs, "build-%d.log" % k)):
                    verdict, tests = "BUILD FAILED (fix the mutation)", []
                else:
                    tests = failed_tests(tree, a.tests, a.test_jobs,
                                         os.path.join(logs, "test-%d.log" % k))
                    verdict = "killed" if tests else "SURVIVED"
            finally:
                with open(target, "w") as f:
                    f.write(original)
        results.append((k, what, verdict, tests))
        shown = ", ".join(tests[:6]) + (" and %d more" % (len(tests) - 6) if len(tests) > 6 else "")
        print("%2d  %-8s  %s  [%s] (%.0f s)%s" % (k, verdict.split()[0], what, path,
                                                 time.monotonic() - start,
                                                 "\n      failing: %s (%d)" % (shown, len(tests))
                                                 if tests else ""), flush=True)

    survivors = [r for r in results if r[2] != "killed"]
    print("\n%d of %d mutations killed" % (len(results) - len(survivors), len(results)))
    for k, what, verdict, _ in survivors:
        print("  %2d %s: %s" % (k, verdict, what))
    if a.keep:
        print("logs in %s" % logs)
    else:
        shutil.rmtree(scratch, ignore_errors=True)
    return 1 if survivors else 0


if __name__ == "__main__":
    sys.exit(main())
