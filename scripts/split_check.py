#!/usr/bin/env python3
"""Checks that every given object's source compiles on its own (no code generated).

Usage: split_check.py BUILD_DIR JOBS OBJECT...

BUILD_DIR is a configured Ninja build folder of the file-by-file build; each OBJECT is one of its
object targets. With VP_SPLIT_GENERATED_FROM set to a built folder of the same sources (the unity
build), the moc's output is read from there rather than made again. Each source is compiled as that build would, with -fsyntax-only, through clang++
when it is installed (it parses the same code in less time) and g++ otherwise.

Parsing Qt's, the JSON library's and the standard headers again for each of some 400 files is most
of the time such a check takes, so sources are checked with a precompiled header of the system
headers they read anyway: a source is given a precompiled header only when every header that
header brings in is among the headers the source includes itself (its preprocessor dependencies),
so a source that uses a class whose header nothing it includes brings in still fails. Those
dependencies are listed by clang-scan-deps when it is installed (one process for all sources) and
by a preprocessor run per source otherwise.

A precompiled header is read before the source's first line, though: a header of ours that uses
QString without including it, included before the source's own <QString>, fails on its own but
passes with it. VP_SPLIT_STRICT=1 closes that gap: a source is then given a precompiled header only
when everything it brings in is read before the first line of our code the compiler meets (the
system headers that open the source and, depth first, the headers of ours it opens with, up to the
first file whose includes are followed by code, read from the files' text; anything but includes,
comments, blank lines, `#pragma once` and the moc's `#ifndef Q_MOC_RUN` ends a file's opening).
Few sources open with more than QString before code of ours, so the strict check costs about twice
the processor time.

VP_SPLIT_CHECK_TIMES=1 prints how long the checks with and without a precompiled header took, and
the slowest sources.
"""
import collections
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

# System headers whose parse dominates a source's check, heaviest last. A precompiled header is a
# set of these; a source gets the largest set it includes all of.
CANDIDATES = [
    "QtCore/qstring.h",
    "QtCore/qobject.h",
    "QtGui/qimage.h",
    "QtGui/qpainter.h",
    "QtWidgets/qwidget.h",
    "nlohmann/json.hpp",
]
# A set of candidates earns its own precompiled header when this many sources share it; others use
# the largest precompiled set they include all of.
MIN_GROUP = 8


def run(cmd, cwd):
    return subprocess.run(cmd, cwd=cwd, capture_output=True, text=True)


def compile_commands(build):
    """The build's compile commands by object (CMake writes them for every source)."""
    commands = {}
    with open(os.path.join(build, "compile_commands.json")) as f:
        for e in json.load(f):
            args = shlex.split(e["command"])
            if "-o" in args:
                output = args[args.index("-o") + 1]
                commands[os.path.normpath(os.path.join(e["directory"], output))] = e["command"]
    return commands


def compile_command(build, commands, obj):
    """The object's compile command, without launcher, output, dependency file or generated code."""
    command = commands.get(os.path.normpath(os.path.join(build, obj)))
    if command is None:
        raise SystemExit(f"split_check: no command for {obj}")
    args = shlex.split(command)
    if os.path.basename(args[0]) == "ccache":
        args = args[1:]
    cleaned, source, i = [], None, 1
    while i < len(args):
        a = args[i]
        if a in ("-o", "-MF", "-MT", "-MQ"):
            i += 2
            continue
        if a in ("-MD", "-MMD", "-fsyntax-only") or a.startswith("-g"):
            i += 1
            continue
        if a == "-c":
            source = args[i + 1]
            i += 2
            continue
        cleaned.append(a)
        i += 1
    if source is None:
        raise SystemExit(f"split_check: no source in the command of {obj}")
    return args[0], cleaned, source


def dependencies(compiler, flags, source, cwd):
    """Every file the preprocessor reads for the source, as real paths; None when it fails."""
    # The compiler removes the dependency file it fails to finish: a folder of our own holds it.
    with tempfile.TemporaryDirectory() as folder:
        dep = os.path.join(folder, "deps.d")
        r = run([compiler, *flags, "-M", "-MF", dep, source], cwd)
        if r.returncode != 0:
            return None
        text = open(dep).read().replace("\\\n", " ")
    return {os.path.realpath(p) for p in text.split(":", 1)[1].split()}


def scanner_for(compiler):
    """clang-scan-deps of the same release as the clang++ given, or None."""
    if os.path.basename(compiler).startswith("clang"):
        real = os.path.realpath(compiler)
        m = re.search(r"-(\d+)$", os.path.basename(real)) or re.search(r"llvm-(\d+)", real)
        names = [os.path.join(os.path.dirname(real), "clang-scan-deps")]
        if m:
            names.append(f"clang-scan-deps-{m.group(1)}")
        for name in names:
            found = shutil.which(name)
            if found:
                return found
    return None


def scan_dependencies(scanner, work, jobs, items, cwd):
    """Every file the preprocessor reads for each (compiler, flags, source) item, as dependencies()
    gives them, by item index; an item the scanner gives no answer for is left out.

    clang-scan-deps preprocesses every source in one process, reading each header once and keeping
    only its preprocessor lines, in a fraction of the time a preprocessor run per source takes.
    """
    database = os.path.join(work, "scan.json")
    with open(database, "w") as f:
        json.dump([{"directory": cwd, "file": os.path.abspath(os.path.join(cwd, source)),
                    "arguments": [compiler, *flags, "-fsyntax-only", os.path.abspath(os.path.join(cwd, source))]}
                   for compiler, flags, source in items], f)
    r = run([scanner, f"-compilation-database={database}", "-j", str(jobs), "-format=experimental-full"], cwd)
    try:
        units = json.loads(r.stdout)["translation-units"]
    except (ValueError, KeyError):
        return {}
    by_source = collections.defaultdict(list)
    for i, (_, _, source) in enumerate(items):
        by_source[os.path.abspath(os.path.join(cwd, source))].append(i)
    found = {}
    for unit in units:
        indices = by_source.get(unit.get("input-file"), [])
        # A source listed twice cannot be told apart by its answer: such items get dependencies().
        if len(indices) == 1:
            found[indices[0]] = {os.path.realpath(p) for p in unit.get("file-deps", [])}
    return found


INCLUDE = re.compile(r'#\s*include\s*([<"])([^>"]+)[>"]')


def opening(path, cache):
    """The includes a file opens with, before its first line of code, as (quoted, name) pairs, and
    whether code follows them (False for a file of includes only)."""
    if path in cache:
        return cache[path]
    includes, code = [], False
    try:
        text = open(path, encoding="utf-8", errors="replace").read()
    except OSError:
        cache[path] = ([], True)
        return cache[path]
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    moc_guards = 0
    for line in text.split("\n"):
        line = line.split("//", 1)[0].strip()
        if not line or re.fullmatch(r"#\s*pragma\s+once", line):
            continue
        if re.fullmatch(r"#\s*ifndef\s+Q_MOC_RUN", line):
            moc_guards += 1
            continue
        if moc_guards and re.fullmatch(r"#\s*endif", line):
            moc_guards -= 1
            continue
        m = INCLUDE.fullmatch(line)
        if not m:
            code = True
            break
        includes.append((m.group(1) == '"', m.group(2)))
    cache[path] = (includes, code)
    return cache[path]


def opening_system_includes(source, flags, cache):
    """The system headers the source includes before the compiler meets its first line of our
    code, in order (see the module's comment)."""
    folders = [f[2:] for f in flags if f.startswith("-I")]
    entered, system = set(), []

    def ours(current, quoted, name):
        for folder in ([os.path.dirname(current)] if quoted else []) + folders:
            path = os.path.join(folder, name)
            if os.path.isfile(path):
                return os.path.realpath(path)
        return None

    def enter(path):
        """True once code was met (nothing after it counts)."""
        if path in entered:
            return False  # every header of ours is #pragma once
        entered.add(path)
        includes, code = opening(path, cache)
        for quoted, name in includes:
            found = ours(path, quoted, name)
            if found is None:
                system.append(name)
            elif enter(found):
                return True
        return code

    enter(os.path.realpath(source))
    return tuple(system)


def main():
    if len(sys.argv) < 4:
        raise SystemExit(__doc__)
    build, jobs, objects = os.path.abspath(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
    clang = shutil.which("clang++")
    strict = os.environ.get("VP_SPLIT_STRICT") == "1"
    work = os.path.join(build, "split-check")
    os.makedirs(work, exist_ok=True)

    started = time.monotonic()

    def phase(name):
        print(f"split_check: {name} after {time.monotonic() - started:.0f} s", flush=True)

    # Generated sources (moc) first: the file-by-file build makes them before compiling. Resource
    # sources are data the resource compiler wrote, not code of ours, and making them would build
    # the libraries they are ordered after: they are left out.
    commands = compile_commands(build)
    # The moc's output of a build of the same sources (the unity build CI makes anyway): its
    # generated folders are the same files, so they are read from there instead of made again.
    reuse = os.environ.get("VP_SPLIT_GENERATED_FROM")
    reuse = os.path.abspath(reuse) if reuse else None

    def generated_path(path):
        if reuse and re.match(re.escape(build + os.sep) + r"[^/]+_autogen(/|$)", path):
            return reuse + path[len(build):]
        return path

    entries = []
    for obj in objects:
        if re.search(r"/qrc_[^/]*\.cpp\.o$", obj):
            continue
        compiler, flags, source = compile_command(build, commands, obj)
        if clang:
            compiler = clang
        if reuse:
            flags = [f[:2] + generated_path(f[2:]) if f.startswith("-I") else f for f in flags]
            source = generated_path(os.path.abspath(os.path.join(build, source)))
        entries.append((obj, compiler, flags, source))
    generated = [s for _, _, _, s in entries if os.path.abspath(os.path.join(build, s)).startswith(build + os.sep)]
    if reuse:
        missing = [s for _, _, _, s in entries if s.startswith(reuse + os.sep) and not os.path.exists(s)]
        if missing:
            raise SystemExit(f"split_check: {reuse} lacks generated sources ({missing[0]}…): build it first")
    if generated:
        r = run(["ninja", "-C", build, *[os.path.relpath(os.path.join(build, s), build) for s in generated]], build)
        if r.returncode != 0:
            sys.stdout.write(r.stdout + r.stderr)
            raise SystemExit("split_check: generating sources failed")
    phase("sources generated")

    # Sources that share their flags can share precompiled headers. The folders of the moc's
    # output differ from library to library, but no system header is found there: sources whose
    # flags differ in those folders only share them too (a precompiled header keeps its macros, not
    # its search folders).
    def shared_flags(flags):
        return tuple(f for f in flags if not (f.startswith("-I") and re.search(r"_autogen/include$", f)))

    by_flags = collections.defaultdict(list)
    for e in entries:
        by_flags[(e[1], shared_flags(e[2]))].append(e)

    # The check's own tests, planned and checked like the sources of the largest group: a source
    # that uses a class whose header it does not include, and a header of ours that uses one it
    # includes only after that header, must fail, whatever precompiled header they are given.
    self_tests = []
    if by_flags:
        key = max(by_flags, key=lambda k: len(by_flags[k]))
        cases = {
            "a source that misses an include": {
                "self-test.cpp": "#include <QtCore/qstring.h>\n#include <QtCore/qobject.h>\n\n"
                                 "QImage selfTestImage() { return QImage(); }\n"},
        }
        if strict:
            cases["a header that misses an include its source makes after it"] = {
                "self-test-header.h": "#pragma once\n\nQString selfTestName();\n",
                "self-test-order.cpp": '#include "self-test-header.h"\n\n#include <QtCore/qobject.h>\n'
                                       "#include <QtCore/qstring.h>\n\nQString selfTestName() { return {}; }\n"}
        for what, files in cases.items():
            for name, text in files.items():
                with open(os.path.join(work, name), "w") as f:
                    f.write(text)
            probe = os.path.join(work, [n for n in files if n.endswith(".cpp")][0])
            test = (f"the check's self-test ({what})", key[0], list(key[1]), probe)
            self_tests.append(test)
            by_flags[key].append(test)
            entries.append(test)
    self_test_names = {t[0] for t in self_tests}

    pool = concurrent.futures.ThreadPoolExecutor(max_workers=jobs)

    # What each candidate header and each source's opening system includes read, listed the same
    # way for both (a probe source including only them stands for them).
    scanner = scanner_for(clang) if clang else None
    probes = []
    for key in by_flags:
        for header in CANDIDATES:
            probe = os.path.join(work, f"probe-{abs(hash((key, header)))}.cpp")
            with open(probe, "w") as f:
                f.write(f"#include <{header}>\n")
            probes.append((key, header, probe))
    # What a source may be given: in the strict check, what it reads before its first line of our
    # code (its opening); otherwise everything it reads.
    text_cache = {}
    opening_of = {}  # object: (flags key, what it is given by)
    opening_probes = {}  # (flags key, what): the file whose headers are listed for it, and its flags
    for e in entries:
        key = (e[1], shared_flags(e[2]))
        if strict:
            opening_of[e[0]] = (key, opening_system_includes(e[3], e[2], text_cache))
            if opening_of[e[0]][1] and opening_of[e[0]] not in opening_probes:
                probe = os.path.join(work, f"opening-{len(opening_probes)}.cpp")
                with open(probe, "w") as f:
                    f.writelines(f"#include <{h}>\n" for h in opening_of[e[0]][1])
                opening_probes[opening_of[e[0]]] = (probe, list(key[1]))
        else:
            opening_of[e[0]] = (key, ("the source", e[0]))
            opening_probes[opening_of[e[0]]] = (e[3], e[2])
    opening_probes = list(opening_probes.items())
    items = [(k[0], list(k[1]), probe) for k, _, probe in probes] + [
        (k[0][0], flags, probe) for k, (probe, flags) in opening_probes
    ]
    listed = {}
    if scanner and all(compiler == clang for compiler, _, _ in items):
        listed = scan_dependencies(scanner, work, jobs, items, build)
    missing = [i for i in range(len(items)) if i not in listed]
    futures = {pool.submit(dependencies, *items[i], build): i for i in missing}
    for fut, i in futures.items():
        listed[i] = fut.result()
    phase(f"headers listed ({len(items) - len(missing)} by clang-scan-deps, {len(missing)} by the preprocessor"
          + (f"; {len(opening_probes)} different openings)" if strict else ")"))

    candidate_closures = {}
    for i, (key, header, probe) in enumerate(probes):
        deps = listed[i]
        candidate_closures[(key, header)] = None if deps is None else deps - {os.path.realpath(probe)}
    opening_closures = {}
    for j, (k, (probe, _)) in enumerate(opening_probes):
        deps = listed[len(probes) + j]
        opening_closures[k] = None if deps is None else deps - {os.path.realpath(probe)}
    # What a source's precompiled header may bring in; None when nothing (or unknown).
    file_deps = {e[0]: opening_closures.get(opening_of[e[0]]) for e in entries}

    def subset_of(key, deps):
        if deps is None:
            return ()
        return tuple(h for h in CANDIDATES if candidate_closures[(key, h)] is not None and candidate_closures[(key, h)] <= deps)
    # Precompiled headers: one per set of candidates shared by enough sources of the same flags.
    plan = {}
    headers_to_build = {}
    for key, group in by_flags.items():
        subsets = collections.Counter(subset_of(key, file_deps[e[0]]) for e in group)
        built = [s for s, n in subsets.items() if s and n >= MIN_GROUP]
        # Sources that no such set serves (a small group, as the benchmarks, whose sources read
        # many different sets): a set that enough of them include all of, largest first.
        unserved = {t: n for t, n in subsets.items() if t and not any(set(b) <= set(t) for b in built)}
        for s in sorted(unserved, key=len, reverse=True):
            if sum(n for t, n in unserved.items() if set(s) <= set(t)) >= MIN_GROUP:
                built.append(s)
        for e in group:
            mine = set(subset_of(key, file_deps[e[0]]))
            usable = [s for s in built if set(s) <= mine]
            best = max(usable, key=len) if usable else ()
            plan[e[0]] = (key, best)
            if best:
                headers_to_build[(key, best)] = None

    def build_pch(key, subset):
        compiler, flags = key
        stem = os.path.join(work, f"pch-{abs(hash((key, subset)))}")
        header = stem + ".h"
        with open(header, "w") as f:
            f.writelines(f"#include <{h}>\n" for h in subset)
        if compiler == clang:
            # The templates the headers' own inline code uses are instantiated once, here: clang
            # otherwise instantiates them again at the end of every source that reads the header,
            # which costs more than a small source's own check.
            out, use = stem + ".pch", ["-include-pch", stem + ".pch"]
            make = ["-fpch-instantiate-templates"]
        else:
            out, use = header + ".gch", ["-include", header, "-Winvalid-pch"]
            make = []
        r = run([compiler, *flags, *make, "-w", "-x", "c++-header", header, "-o", out], build)
        return use if r.returncode == 0 else []

    # clang takes a precompiled header made with fewer macros and search folders than the source's
    # own (not one made with others or other values): the libraries and the benchmarks share one
    # per set of headers, made with the flags they all have, instead of one each.
    by_subset = collections.defaultdict(list)
    for key, subset in headers_to_build:
        by_subset[(key[0], subset)].append(key)
    shared = {}
    for (compiler, subset), keys in by_subset.items():
        if compiler == clang and len(keys) > 1:
            common = tuple(f for f in keys[0][1] if all(f in k[1] for k in keys[1:]))
            shared[(compiler, subset)] = ((compiler, common), subset)
    futures = {pool.submit(build_pch, *k): k for k in shared.values()}
    made = {k: fut.result() for fut, k in futures.items()}
    # A set the shared flags cannot make (a header found only through one library's folders) is
    # made for each kind of source alone.
    alone = [k for k in headers_to_build
             if not made.get(shared.get((k[0][0], k[1])), [])]
    futures = {pool.submit(build_pch, *k): k for k in alone}
    for fut, k in futures.items():
        headers_to_build[k] = fut.result()
    for k in headers_to_build:
        if k not in alone:
            headers_to_build[k] = made[shared[(k[0][0], k[1])]]
    pch_count = len([v for v in made.values() if v]) + len([k for k in alone if headers_to_build[k]])

    phase(f"{pch_count} precompiled headers made")

    def check(e):
        obj, compiler, flags, source = e
        key, subset = plan[obj]
        use = headers_to_build.get((key, subset), []) if subset else []
        t = time.monotonic()
        r = run([compiler, *flags, *use, "-w", "-fsyntax-only", source], build)
        spent[obj] = time.monotonic() - t
        return obj, r

    spent = {}
    failed = 0
    self_tests_passed = []
    for obj, r in pool.map(check, entries):
        if obj in self_test_names:
            if r.returncode == 0:
                self_tests_passed.append(obj)
            continue
        if r.returncode != 0:
            failed += 1
            sys.stdout.write(f"FAILED: {obj}\n{r.stdout}{r.stderr}")
    pool.shutdown()
    checked = [o for o in plan if o not in self_test_names]
    with_pch = sum(1 for o in checked if plan[o][1])
    compiler_name = "clang++" if clang else "the build's compiler"
    print(f"split_check: {len(checked)} sources checked with {compiler_name}, {with_pch} of them with one of "
          f"{pch_count} precompiled headers; {failed} failed")
    if os.environ.get("VP_SPLIT_CHECK_TIMES"):
        for name, pch in (("with", True), ("without", False)):
            times = [spent[o] for o in checked if bool(plan[o][1]) == pch]
            print(f"split_check: {len(times)} sources {name} a precompiled header: {sum(times):.0f} s")
        for o in sorted(checked, key=lambda o: -spent[o])[:25]:
            print(f"  {spent[o]:6.2f} s  {o}  {'+'.join(plan[o][1]) or '-'}")
    for name in self_tests_passed:
        print(f"split_check: FAILED: {name} passed the check, so the check cannot be trusted")
    if self_tests_passed:
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
