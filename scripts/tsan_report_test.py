#!/usr/bin/env python3
"""Tests of tsan_report.py on small reports, test listings and run folders written here.

  python3 scripts/tsan_report_test.py
"""
import contextlib
import io
import os
import tempfile
import textwrap
import unittest

import tsan_report

ROOT = '/work/vp'


def frame(number, function, where, module):
    return f'    #{number} {function} {where} ({module}+0x1a2b)'


OUR_FRAME = frame(0, 'ClipKeyStore::insert(QString const&)', ROOT + '/src/platform/crypt/ClipKeyStore.cpp:41', 'test_platform')
INLINE_QT_FRAME = frame(0, 'QBasicAtomicInteger<int>::loadRelaxed() const',
                        '/usr/include/x86_64-linux-gnu/qt6/QtCore/qbasicatomic.h:47', 'test_platform')
LOCK_FRAME = frame(0, 'pthread_mutex_lock', '../../../../src/libsanitizer/sanitizer_common/sanitizer_common_interceptors.inc:4324',
                   'libtsan.so.2')


def qt_frames(count, first=0):
    return [frame(first + i, f'QThreadPoolThread::run{i}()', '<null>', 'libQt6Core.so.6') for i in range(count)]


def report(kind, *stacks, summary='data race'):
    """A report as the sanitizer prints it: stacks are (header, frame lines); '' for a bare stack."""
    lines = ['==================', f'WARNING: ThreadSanitizer: {kind} (pid=4242)']
    for header, frames in stacks:
        if header:
            lines.append('  ' + header)
        lines.extend(frames)
        lines.append('')
    lines += [f'SUMMARY: ThreadSanitizer: {summary}', '==================']
    return '\n'.join(lines) + '\n'


WRITE = 'Write of size 8 at 0x7b0400001234 by thread T3:'
READ = 'Previous read of size 8 at 0x7b0400001234 by main thread:'
HEAP = 'Location is heap block of size 24 at 0x7b0400001230 allocated by main thread:'
STARTED = 'Thread T3 (tid=4250, running) created by main thread at:'


class WhoseReport(unittest.TestCase):
    CASES = [
        # (what, report, ours)
        ('a frame of the source tree in the second access', report(
            'data race', (WRITE, qt_frames(3)), (READ, qt_frames(2) + [frame(2, 'f()', ROOT + '/src/a.cpp:3', 'libQt6Core.so.6')])), True),
        ('inline Qt code compiled into a program of ours', report(
            'data race', (WRITE, [INLINE_QT_FRAME] + qt_frames(4, 1)), (READ, qt_frames(5))), True),
        ('a program frame without a file', report(
            'data race', (WRITE, qt_frames(2) + [frame(2, '<null>', '<null>', 'vp-keys')]), (READ, qt_frames(5))), True),
        ('only library frames on top; ours deeper down', report(
            'data race', (WRITE, qt_frames(5) + [OUR_FRAME]), (READ, qt_frames(5) + [OUR_FRAME])), False),
        ('ours only where the memory came from and the thread started', report(
            'data race', (WRITE, qt_frames(3)), (READ, qt_frames(3)), (HEAP, [OUR_FRAME]), (STARTED, [OUR_FRAME])), False),
        ('the sanitizer\'s interceptor is not one of the top frames', report(
            'lock-order-inversion (potential deadlock)',
            ('Mutex M10 acquired here while holding mutex M9 in thread T2:', [LOCK_FRAME] + qt_frames(4, 1) + [OUR_FRAME])), True),
        ('a sixth frame is not a top frame', report(
            'lock-order-inversion (potential deadlock)',
            ('Mutex M10 acquired here while holding mutex M9 in thread T2:', [LOCK_FRAME] + qt_frames(5, 1) + [OUR_FRAME])), False),
        ('a leaked thread started by our code', report(
            'thread leak', ('Thread T7 (tid=4300, finished) created by main thread at:', [LOCK_FRAME, OUR_FRAME]),
            summary='thread leak'), True),
        ('a bare stack of a mutex misused in a library', report(
            'unlock of an unlocked mutex (or by a wrong thread)', ('', [LOCK_FRAME] + qt_frames(3))), False),
        ('a file in the tree given relative to the build folder', report(
            'data race', (WRITE, [frame(0, 'g()', '../src/platform/ThreadStart.cpp:20', 'libQt6Core.so.6')]), (READ, qt_frames(2))), True),
    ]

    def test_a_report_is_ours_when_a_frame_of_ours_is_among_its_top_frames(self):
        for what, text, ours in self.CASES:
            with self.subTest(what):
                reports = tsan_report.parse_reports(text)
                self.assertEqual(len(reports), 1)
                self.assertEqual(reports[0].is_ours(ROOT), ours)

    def test_every_report_of_a_log_is_read_with_its_summary(self):
        text = ('[ RUN      ] A.B\n' + self.CASES[0][1] + 'noise\n' +
                report('thread leak', (STARTED, [OUR_FRAME]), summary='thread leak ' + ROOT + '/src/x.cpp:9 in f()'))
        reports = tsan_report.parse_reports(text)
        self.assertEqual([r.kind for r in reports], ['data race', 'thread leak'])
        self.assertEqual(reports[1].summary, 'thread leak ' + ROOT + '/src/x.cpp:9 in f()')


def gtest_output(*tests, failed=(), finished=True, crashed_in=None):
    """What a test program prints running `tests`; with `crashed_in`, it stops in that test."""
    lines = ['[==========] Running %d tests from 1 test suite.' % len(tests)]
    for test in tests:
        lines.append(f'[ RUN      ] {test}')
        if test == crashed_in:
            return '\n'.join(lines) + '\n'
        lines.append(f'[  FAILED  ] {test} (12 ms)' if test in failed else f'[       OK ] {test} (12 ms)')
    if finished:
        lines.append('[==========] %d tests from 1 test suite ran. (30 ms total)' % len(tests))
        if failed:
            lines.append('[  FAILED  ] %d tests, listed below:' % len(failed))
            lines += [f'[  FAILED  ] {test}' for test in failed]
    return '\n'.join(lines) + '\n'


OUR_RACE = report('data race', (WRITE, [OUR_FRAME]), (READ, qt_frames(2)))


class RunOutcome(unittest.TestCase):
    CASES = [
        # (what, status, output, report files, died, failed, ours)
        ('a clean run', 0, gtest_output('A.x', 'A.y'), [], False, [], 0),
        ('a failed test', 1, gtest_output('A.x', 'A.y', failed=('A.y',)), [], False, ['A.y'], 0),
        ('a report of ours fails only the exit status', 66, gtest_output('A.x'), [OUR_RACE], False, [], 1),
        ('a report in a tool the test started', 1, gtest_output('A.x', failed=('A.x',)), [OUR_RACE], False, ['A.x'], 1),
        ('a crash', 139, gtest_output('A.x', crashed_in='A.x'), [], True, [], 0),
        ('a time-out', 124, gtest_output('A.x', finished=False), [], True, [], 0),
        ('the runtime failing in a child process', 1, gtest_output('A.x', failed=('A.x',)),
         ['ThreadSanitizer: CHECK failed: tsan_rtl.cpp:123 "((thr->ignore_reads_and_writes)) == ((0))"\n'], True, ['A.x'], 0),
        ('a fork the runtime refuses', 66, gtest_output('A.x'),
         ['==77==ThreadSanitizer: starting new threads after multi-threaded fork is not supported. Dying\n'], True, [], 0),
        ('an exit before the last test', 0, gtest_output('A.x', finished=False), [], True, [], 0),
        ('a failing status with nothing to say why', 3, gtest_output('A.x'), [], True, [], 0),
    ]

    def test_a_run_dies_when_it_ends_early_or_its_runtime_fails(self):
        for what, status, output, texts, died, failed, ours in self.CASES:
            with self.subTest(what):
                run = tsan_report.Run(status, output, texts, ROOT)
                self.assertEqual(bool(run.died), died, run.died)
                self.assertEqual(run.failed, failed)
                self.assertEqual(len(run.ours), ours)

    def test_a_report_printed_among_the_output_names_its_test(self):
        output = gtest_output('A.x', 'A.y')
        output = output.replace('[       OK ] A.y', OUR_RACE + '[       OK ] A.y')
        run = tsan_report.Run(66, output, [], ROOT)
        self.assertEqual([(r.test, r.is_ours(ROOT)) for r in run.reports], [('A.y', True)])
        self.assertFalse(run.died)

    def test_a_crash_names_the_test_it_happened_in(self):
        run = tsan_report.Run(139, gtest_output('A.x', 'A.y', crashed_in='A.y'), [], ROOT)
        self.assertEqual((run.died, run.last_test, run.tests), ('killed by signal 11', 'A.y', 2))


class Table(unittest.TestCase):
    def write_run(self, folder, test_filter, status, output, reports=()):
        os.makedirs(folder)
        for name, text in [('filter', test_filter), ('status', f'{status}\n'), ('output.log', output)] + [
                (f'tsan.{100 + i}', r) for i, r in enumerate(reports)]:
            with open(os.path.join(folder, name), 'w') as f:
                f.write(text)

    def test_the_table_marks_a_program_that_died_and_counts_reports_by_whose(self):
        with tempfile.TemporaryDirectory() as logs:
            self.write_run(f'{logs}/test_a/1', 'A.x:A.y', 0, gtest_output('A.x', 'A.y'))
            self.write_run(f'{logs}/test_a/2', 'P.alone', 139, gtest_output('P.alone', crashed_in='P.alone'))
            library_race = report('data race', (WRITE, qt_frames(5)), (READ, qt_frames(5)))
            self.write_run(f'{logs}/test_b/1', 'B.x', 66, gtest_output('B.x'), [OUR_RACE, library_race])
            self.write_run(f'{logs}/test_c/1', 'C.x', 0, gtest_output('C.x'))
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                status = tsan_report.main(['tsan_report.py', 'table', ROOT, logs, 'test_a', 'test_b', 'test_c'])
            lines = out.getvalue().splitlines()
            self.assertEqual(status, 1)
            self.assertEqual(lines[1].split(), ['test_a', '2', '3', '0', '0', '0', '1'])
            self.assertEqual(lines[2].split(), ['test_b', '1', '1', '0', '1', '1', '-'])
            self.assertEqual(lines[3].split(), ['test_c', '1', '1', '0', '0', '0', '-'])
            self.assertIn('test_a: died in P.alone: killed by signal 11', lines)
            self.assertIn('test_b: report (ours) in B.x: data race', lines)
            self.assertIn('test_b: report (libraries) in B.x: data race', lines)

    def test_all_clean_passes(self):
        with tempfile.TemporaryDirectory() as logs:
            self.write_run(f'{logs}/test_a/1', 'A.x', 0, gtest_output('A.x'))
            with contextlib.redirect_stdout(io.StringIO()):
                self.assertEqual(tsan_report.main(['tsan_report.py', 'table', ROOT, logs, 'test_a']), 0)
                self.assertEqual(tsan_report.main(['tsan_report.py', 'table', ROOT, logs, 'test_a', 'test_never_run']), 1)


class Split(unittest.TestCase):
    LISTING = textwrap.dedent('''\
        Running main() from gmock_main.cc
        Tone.
          IsWritten
          DISABLED_IsLoud
        Plain.
          Adds
        Sizes/Tone.
          Fits/0  # GetParam() = 4
          Fits/1  # GetParam() = 8
        Child.
          Forks
        ''')

    def test_tests_of_files_that_start_processes_run_alone(self):
        with tempfile.TemporaryDirectory() as tests:
            files = {
                'support/Ffmpeg.h': 'inline bool tone() { QProcess p; return p.waitForFinished(); }\n',
                'support/Inner.h': '#include "support/Ffmpeg.h"\n',
                'audio/ToneTest.cpp': '#include "support/Inner.h"\nTEST(Tone, IsWritten) {}\nTEST_P(Tone, Fits) {}\n',
                'audio/PlainTest.cpp': '#include "support/Other.h"\nTEST(Plain, Adds) {}\n',
                'support/Other.h': '#include <QProcessEnvironment>\n',
                'audio/ChildTest.cpp': 'TEST_F(Child, Forks) { const pid_t pid = ::fork(); }\n',
            }
            for name, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(tests, name)), exist_ok=True)
                with open(os.path.join(tests, name), 'w') as f:
                    f.write(text)
            names = tsan_report.parse_listing(self.LISTING)
            self.assertEqual(names, ['Tone.IsWritten', 'Plain.Adds', 'Sizes/Tone.Fits/0', 'Sizes/Tone.Fits/1', 'Child.Forks'])
            together, alone = tsan_report.split(names, tsan_report.process_suites(tests))
            self.assertEqual(together, ['Plain.Adds'])
            self.assertEqual(alone, ['Tone.IsWritten', 'Sizes/Tone.Fits/0', 'Sizes/Tone.Fits/1', 'Child.Forks'])
            self.assertEqual(tsan_report.split(names, set(), all_alone=True), ([], names))


if __name__ == '__main__':
    unittest.main()
