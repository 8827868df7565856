#!/usr/bin/env python3
"""Where a build and a test run spent their time: the slowest build steps and tests.

Usage: ci_times.py [BUILD_DIR] [--top N]
       ci_times.py [BUILD_DIR] --suite-seconds > tests/suite-seconds.txt

Reads BUILD_DIR/.ninja_log (the last build of each output) and BUILD_DIR/Testing/Temporary/
LastTest.log (the last ctest run), and prints the slowest compile and link steps, the build time by
kind of step and by target, the slowest tests and the test time by test program. Times are each
step's own wall time: on N cores the build takes about their sum divided by N.

With --suite-seconds it prints instead the table ctest's order is taken from (the suites of the
last run that took 2 s or more, longest first): a fresh clone's test run starts those first.
"""
import argparse
import collections
import os
import re


def ninja_steps(build):
    """(seconds, output) of the last run of each output of the build."""
    path = os.path.join(build, ".ninja_log")
    steps = {}
    with open(path) as f:
        for line in f:
            if line.startswith("#"):
                continue
            parts = line.rstrip("\n").split("\t")
            if len(parts) < 5:
                continue
            start, end, _, output, command_hash = parts[:5]
            # One command may write several outputs: count it once.
            steps[(command_hash, start)] = ((int(end) - int(start)) / 1000.0, output)
    return sorted(steps.values(), reverse=True)


def kind_of(output):
    if output.endswith(".gch") or output.endswith(".pch"):
        return "precompiled header"
    if output.endswith(".o"):
        return "compile"
    if "_autogen" in output or output.endswith("timestamp"):
        return "moc/rcc"
    if output.endswith(".a"):
        return "archive"
    return "link (and test listing)"


def target_of(output):
    m = re.search(r"CMakeFiles/([^/]+)\.dir/", output)
    if m:
        return m.group(1)
    m = re.search(r"([^/]+)_autogen/", output)
    if m:
        return m.group(1)
    return os.path.basename(output)


def tests(build):
    """(seconds, program, name) of each test of the last ctest run."""
    path = os.path.join(build, "Testing", "Temporary", "LastTest.log")
    if not os.path.exists(path):
        return []
    out, name, program = [], None, None
    with open(path, errors="replace") as f:
        for line in f:
            m = re.match(r"^\d+/\d+ Test: (.*)$", line)
            if m:
                name, program = m.group(1), None
                continue
            m = re.match(r'^Command: "([^"]+)"', line)
            if m and name:
                program = os.path.basename(m.group(1))
                continue
            m = re.match(r'^"([^"]+)" end time: ', line)
            if m:
                continue
            m = re.match(r"^Test time =\s*([\d.]+) sec", line)
            if m and name:
                out.append((float(m.group(1)), program or "?", name))
                name = None
    return sorted(out, reverse=True)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("build", nargs="?", default="build")
    p.add_argument("--top", type=int, default=25)
    p.add_argument("--suite-seconds", action="store_true")
    a = p.parse_args()

    if a.suite_seconds:
        print("# Seconds each suite's test took in a run on 2 cores (scripts/ci_times.py BUILD --suite-seconds):")
        print("# ctest starts the longest first. Suites under 2 s are left out.")
        for t, _, name in tests(a.build):
            if t >= 2 and not name.startswith("fuzz_replay.") and " " not in name:
                print(f"{name} {t:.1f}")
        return

    steps = ninja_steps(a.build)
    total = sum(s for s, _ in steps)
    print(f"build steps: {len(steps)}, {total:.0f} s in all")
    by_kind = collections.Counter()
    by_target = collections.Counter()
    for s, o in steps:
        by_kind[kind_of(o)] += s
        by_target[target_of(o)] += s
    for k, s in by_kind.most_common():
        print(f"  {s:8.1f} s  {k}")
    print(f"slowest {a.top} steps:")
    for s, o in steps[: a.top]:
        print(f"  {s:8.1f} s  {o}")
    print(f"slowest {a.top} targets:")
    for t, s in by_target.most_common(a.top):
        print(f"  {s:8.1f} s  {t}")

    ts = tests(a.build)
    if ts:
        print(f"tests: {len(ts)}, {sum(t for t, _, _ in ts):.0f} s in all")
        by_program = collections.Counter()
        count = collections.Counter()
        for t, prog, _ in ts:
            by_program[prog] += t
            count[prog] += 1
        for prog, s in by_program.most_common():
            print(f"  {s:8.1f} s  {prog} ({count[prog]} tests, {s / count[prog]:.2f} s each)")
        print(f"slowest {a.top} tests:")
        for t, prog, name in ts[: a.top]:
            print(f"  {t:8.2f} s  {name} ({prog})")


if __name__ == "__main__":
    main()
