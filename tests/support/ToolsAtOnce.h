#pragma once

#include "support/ToolRun.h"

#include <QElapsedTimer>
#include <QFile>

#include <vector>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs built tools side by side, each in a process of its own held at a start barrier: every
// child waits, after its fork and before the tool starts, until the barrier file exists, so the
// tools start within a fraction of a millisecond of each other and what they save is likely to
// meet at the same instant. Their standard input is empty (scripts go in files); what they print
// is collected in files beside the barrier. A tool still running at its timeout is killed (its
// exitCode is -1, as is one that did not exit normally).
struct ToolCall {
    const char *tool = nullptr;
    QStringList args;
    ToolStart start;      // its input and childSetup are not used
    int startAfterMs = 0; // after the barrier: a tool that saves sooner than another meets it later
};

inline std::vector<ToolRun> runToolsAtOnce(const std::vector<ToolCall> &calls, const QString &barrier)
{
    QFile::remove(barrier);
    const QByteArray barrierPath = QFile::encodeName(barrier);
    struct Child {
        pid_t pid = -1;
        QByteArray out, err;
        int timeoutMs = 0;
    };
    std::vector<Child> children;
    for (size_t i = 0; i < calls.size(); ++i) {
        const ToolCall &call = calls[i];
        // Every byte the child needs is made before the fork: after it only system calls run.
        const QByteArray program = QByteArray(VP_TOOLS_DIR "/") + call.tool;
        std::vector<QByteArray> argBytes{program};
        for (const QString &a : call.args)
            argBytes.push_back(QFile::encodeName(a));
        std::vector<QByteArray> envBytes;
        for (const QString &e : call.start.env.toStringList())
            envBytes.push_back(e.toLocal8Bit());
        std::vector<char *> argv, envp;
        for (QByteArray &a : argBytes)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (QByteArray &e : envBytes)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        Child child;
        child.out = barrierPath + ".out" + QByteArray::number(qulonglong(i));
        child.err = barrierPath + ".err" + QByteArray::number(qulonglong(i));
        child.timeoutMs = call.start.timeoutMs;
        const int startAfterMs = call.startAfterMs;
        child.pid = ::fork();
        if (child.pid == 0) {
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(child.out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(child.err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || err < 0)
                ::_exit(127);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            const timespec step{0, 100 * 1000};
            for (int n = 0; n < 300000 && ::access(barrierPath.constData(), F_OK) != 0; ++n)
                ::nanosleep(&step, nullptr);
            const timespec after{startAfterMs / 1000, long(startAfterMs % 1000) * 1000 * 1000};
            ::nanosleep(&after, nullptr);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        children.push_back(child);
    }
    QFile(barrier).open(QIODevice::WriteOnly);
    std::vector<ToolRun> runs;
    QElapsedTimer waited;
    waited.start();
    for (const Child &child : children) {
        ToolRun run;
        int status = 0;
        pid_t ended = 0;
        const timespec step{0, 2 * 1000 * 1000};
        while (child.pid > 0 && (ended = ::waitpid(child.pid, &status, WNOHANG)) == 0) {
            if (waited.elapsed() > child.timeoutMs) {
                ::kill(child.pid, SIGKILL);
                ended = ::waitpid(child.pid, &status, 0);
                status = -1;
                break;
            }
            ::nanosleep(&step, nullptr);
        }
        if (ended == child.pid && status != -1 && WIFEXITED(status))
            run.exitCode = WEXITSTATUS(status);
        for (auto [path, into] : {std::pair{child.out, &run.out}, std::pair{child.err, &run.err}}) {
            QFile file(QFile::decodeName(path));
            if (file.open(QIODevice::ReadOnly))
                *into = file.readAll();
            file.remove();
        }
        runs.push_back(run);
    }
    return runs;
}
