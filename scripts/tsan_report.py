#!/usr/bin/env python3
"""What scripts/tsan.sh runs in a process of its own, and what its runs left: a table of them.

Usage:
  tsan_report.py split TESTS_DIR [--all]    (a test program's --gtest_list_tests on standard input)
      Prints "together FILTER" (a GoogleTest filter naming the tests that share one process; left
      out when none does) and "alone TEST" for each test to run in a process of its own: every
      test with --all, otherwise the tests of the suites written in a file that starts processes.
  tsan_report.py table ROOT LOGS_DIR PROGRAM...
      Prints a line of the table for each program from its runs, LOGS_DIR/PROGRAM/*/ (each holding
      `filter`, `status`, `output.log` and the sanitizer's `tsan.PID` files of the processes of the
      run), then what failed, died or was reported. Exits with 1 when anything did.

A test that starts a process runs alone (see scripts/tsan.sh for why). A file "starts processes"
when it, or a header of tests/ it includes, uses QProcess, fork, exec or a death test; a test that
starts one through code outside tests/ is not found that way.

A report is ours when a frame of ours is among the first TOP_FRAMES frames (below the
sanitizer's own interceptors) of a stack it is about: either access of a race, the acquisitions
of a lock-order inversion, the start of a leaked thread, the call of a misused mutex. The stacks
that only say where the memory, a mutex or a thread came from are left out. A frame is ours when
its file is in the source tree, or when it lies in a program rather than a shared library: only
the programs built here carry the sanitizer, so that is code compiled here, also the inline code
of Qt's and the standard library's headers. A report whose first frames are all in Qt, FFmpeg or
the C and C++ libraries is counted as theirs; scripts/tsan.supp would name it with its reason.
"""
import os
import re
import sys

TOP_FRAMES = 5

# ---- which tests run alone ----

PROCESS_START = re.compile(
    r'\bQProcess\b|\b(?:v?fork|posix_spawnp?|exec[lv]p?e?)\s*\(|\b(?:EXPECT|ASSERT)_(?:DEATH|EXIT)\s*\(')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
TEST_DEFINITION = re.compile(r'^\s*(?:TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\s*\(\s*(\w+)\s*,', re.M)


def parse_listing(text):
    """The full names of the tests a --gtest_list_tests output lists, disabled ones left out."""
    names = []
    suite = None
    for line in text.splitlines():
        name = line.split('#', 1)[0].strip()
        if not name:
            continue
        if not line.startswith(' '):
            suite = name[:-1] if name.endswith('.') else None
        elif suite is not None and not suite.startswith('DISABLED_') and not name.startswith('DISABLED_'):
            names.append(f'{suite}.{name}')
    return names


def suite_of(full_name):
    """The suite a test is written in: "Prefix/Suite/0.Test/1" is in Suite."""
    parts = [part for part in full_name.split('.', 1)[0].split('/') if not part.isdigit()]
    return parts[-1]


def process_suites(tests_dir):
    """The suites written in a file of `tests_dir` that starts processes, directly or through
    a header it includes."""
    texts = {}
    for folder, _, files in os.walk(tests_dir):
        for name in files:
            if name.endswith(('.cpp', '.h')):
                path = os.path.join(folder, name)
                with open(path, encoding='utf-8', errors='replace') as f:
                    texts[os.path.normpath(path)] = f.read()

    starts = {}

    def starts_processes(path, seen):
        if path in starts:
            return starts[path]
        if path in seen:
            return False
        seen.add(path)
        text = texts[path]
        found = bool(PROCESS_START.search(text))
        for included in INCLUDE.findall(text):
            for base in (os.path.dirname(path), tests_dir):
                candidate = os.path.normpath(os.path.join(base, included))
                if candidate in texts:
                    found = starts_processes(candidate, seen) or found
                    break
        starts[path] = found
        return found

    suites = set()
    for path, text in texts.items():
        if path.endswith('.cpp') and starts_processes(path, set()):
            suites.update(TEST_DEFINITION.findall(text))
    return suites


def split(names, alone_suites, all_alone=False):
    """(tests sharing one process, tests run one per process)."""
    alone = [name for name in names if all_alone or suite_of(name) in alone_suites]
    together = [name for name in names if name not in set(alone)]
    return together, alone


# ---- reading reports ----

GTEST_RAN = re.compile(r'^\[==========\] (\d+) tests? from \d+ test suites? ran', re.M)
GTEST_RUN = re.compile(r'^\[ RUN      \] (\S+)', re.M)

REPORT_START = re.compile(r'^WARNING: ThreadSanitizer: (.*?)(?: \(pid=\d+\))?\s*$')
SUMMARY = re.compile(r'^SUMMARY: ThreadSanitizer: (.*)$')
FRAME = re.compile(r'^\s+#\d+ ')
MODULE = re.compile(r'\(([^()\s]+)\+0x[0-9a-fA-F]+\)')
# Stacks saying only where the memory, a mutex or a thread came from.
CONTEXT_STACK = re.compile(r'^(Location is|Mutex M\d+ .*created at|Thread T\d+ .*created by|Cycle in lock order graph)')
THREAD_START_STACK = re.compile(r'^Thread T\d+ .*created by')
RUNTIME_FAILURE = re.compile(
    r'ThreadSanitizer: CHECK failed|ThreadSanitizer:DEADLYSIGNAL|(?:ERROR|FATAL): ThreadSanitizer'
    r'|ThreadSanitizer: starting new threads after multi-threaded fork')


class Frame:
    def __init__(self, line):
        self.line = line.strip()
        module = MODULE.findall(line)
        self.module = module[-1] if module else ''
        before = line[:line.rfind('(' + self.module)] if self.module else line
        words = before.split()
        self.file = words[-1].rsplit(':', 2)[0] if len(words) >= 3 else ''

    def is_runtime(self):
        return self.module.startswith('libtsan') or '/libsanitizer/' in self.file

    def is_ours(self, root):
        in_tree = self.file.startswith(root.rstrip('/') + '/') or re.match(r'(\.\./)+(src|tests|tools)/', self.file)
        in_program = self.module != '' and '.so' not in self.module
        return bool(in_tree or in_program)


class Report:
    def __init__(self, kind, test=None):
        self.kind = kind
        self.summary = kind
        self.test = test  # the test that was running when it was printed, when known
        self.stacks = []  # (header, [Frame]) in the order printed; the header is '' for a bare stack

    def subject_stacks(self):
        for header, frames in self.stacks:
            if not CONTEXT_STACK.match(header) or (self.kind == 'thread leak' and THREAD_START_STACK.match(header)):
                yield frames

    def is_ours(self, root):
        for frames in self.subject_stacks():
            top = [frame for frame in frames if not frame.is_runtime()][:TOP_FRAMES]
            if any(frame.is_ours(root) for frame in top):
                return True
        return False


def parse_reports(text, test=None):
    """The reports of a log, each with the test that was running when it was printed (`test` when
    the log does not say)."""
    reports = []
    report = None
    for line in text.splitlines():
        start = REPORT_START.match(line)
        if start:
            report = Report(start.group(1), test)
            reports.append(report)
            continue
        running = GTEST_RUN.match(line)
        if running:
            test = running.group(1)
        if report is None:
            continue
        summary = SUMMARY.match(line)
        if summary:
            report.summary = summary.group(1)
            report = None
        elif FRAME.match(line):
            if not report.stacks:
                report.stacks.append(('', []))
            report.stacks[-1][1].append(Frame(line))
        elif line.startswith('  ') and line.strip():
            report.stacks.append((line.strip(), []))
    return reports


def runtime_failure(text):
    """The first line saying the sanitizer's runtime itself failed, or None."""
    for line in text.splitlines():
        if RUNTIME_FAILURE.search(line):
            return line.strip()
    return None


# ---- one run: a test program with a filter, and the processes it started ----

GTEST_END = re.compile(r'^\[ {7}OK \] (\S+)|^\[  (?:FAILED|SKIPPED) \] ([^\s,]+)(?:, where .*)? \(\d+ ms\)$', re.M)
GTEST_FAILED = re.compile(r'^\[  FAILED  \] ([^\s,]+)(?:, where .*)? \(\d+ ms\)$', re.M)


class Run:
    """What one process of a test program, and every process it started, left: its output (with
    the reports the program printed there) and the texts of the report files."""

    def __init__(self, status, output, report_texts, root, name=''):
        self.name = name
        self.status = status
        ran = GTEST_RAN.search(output)
        started = GTEST_RUN.findall(output)
        self.tests = int(ran.group(1)) if ran else len(set(started))
        self.failed = sorted(set(GTEST_FAILED.findall(output)))
        # A file's reports come from the test of the run when it ran only one.
        only = started[0] if len(set(started)) == 1 else None
        self.reports = parse_reports(output) + [report for text in report_texts for report in parse_reports(text, only)]
        self.ours = [report for report in self.reports if report.is_ours(root)]
        self.theirs = [report for report in self.reports if not report.is_ours(root)]
        ended = {a or b for a, b in GTEST_END.findall(output)}
        unfinished = [test for test in GTEST_RUN.findall(output) if test not in ended]
        self.last_test = unfinished[-1] if unfinished else None
        failure = next(filter(None, (runtime_failure(text) for text in [output] + list(report_texts))), None)
        self.died = self._death(ran is not None, failure)

    def _death(self, finished, failure):
        """Why the run counts as dead, or None: it ended by a signal or a time-out, its sanitizer
        runtime failed, it stopped before its last test, or it failed with no failed test or
        report to say why."""
        if self.status == 124:
            return 'timed out'
        if self.status > 128:
            return f'killed by signal {self.status - 128}'
        if failure:
            return failure
        if not finished:
            return f'ended before its last test (exit status {self.status})'
        if self.status != 0 and not self.failed and not self.reports:
            return f'exit status {self.status} without a failed test or a report'
        return None


def read_run(folder, root):
    def text(name, default=''):
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            return default
        with open(path, encoding='utf-8', errors='replace') as f:
            return f.read()

    reports = [text(name) for name in sorted(os.listdir(folder)) if name.startswith('tsan.')]
    status = int(text('status', '-1').strip() or -1)
    return Run(status, text('output.log'), reports, root, name=text('filter').strip())


HEADER = ('program', 'processes', 'tests', 'failed', 'ours', 'libraries', 'died')


def table(rows):
    """Lines of the table: rows are (program, [Run])."""
    lines = ['%-16s %9s %6s %6s %5s %9s %5s' % HEADER]
    for program, runs in rows:
        died = sum(1 for run in runs if run.died)
        lines.append('%-16s %9d %6d %6d %5d %9d %5s' % (
            program, len(runs), sum(run.tests for run in runs), sum(len(run.failed) for run in runs),
            sum(len(run.ours) for run in runs), sum(len(run.theirs) for run in runs),
            died if died else '-'))
    return lines


def details(rows):
    """What failed, died or was reported, a line each."""
    lines = []
    for program, runs in rows:
        for run in runs:
            where = run.name if ':' not in run.name and '*' not in run.name else f'its {run.tests} tests run together'
            if run.died:
                test = f' in {run.last_test}' if run.last_test else ''
                ran = f' ({where})' if run.last_test != where else ''
                lines.append(f'{program}: died{test}{ran}: {run.died}')
            for test in run.failed:
                lines.append(f'{program}: failed {test}')
            for whose, reports in (('ours', run.ours), ('libraries', run.theirs)):
                for summary, test in sorted({(report.summary, report.test or where) for report in reports}):
                    lines.append(f'{program}: report ({whose}) in {test}: {summary}')
    return lines


def main(argv):
    if len(argv) >= 2 and argv[1] == 'split':
        names = parse_listing(sys.stdin.read())
        together, alone = split(names, process_suites(argv[2]), '--all' in argv[3:])
        if together:
            print('together ' + ':'.join(together))
        for name in alone:
            print('alone ' + name)
        return 0
    if len(argv) >= 4 and argv[1] == 'table':
        root, logs, programs = argv[2], argv[3], argv[4:]
        rows = []
        for program in programs:
            folder = os.path.join(logs, program)
            runs = sorted(os.listdir(folder), key=lambda n: (len(n), n)) if os.path.isdir(folder) else []
            rows.append((program, [read_run(os.path.join(folder, run), root) for run in runs]))
        for line in table(rows):
            print(line)
        trouble = details(rows)
        if trouble:
            print()
            for line in trouble:
                print(line)
        missing = [program for program, runs in rows if not runs]
        return 1 if trouble or missing else 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
