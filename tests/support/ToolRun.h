#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// Runs one of the built tools (vp-sample, vp-inspect) and collects what it printed.
struct ToolRun {
    int exitCode = -1; // -1 when the tool did not finish normally in time
    QByteArray out;
    QByteArray err;
};

inline ToolRun runTool(const char *tool, const QStringList &args, int timeoutMs = 120000)
{
    QProcess process;
    process.start(QStringLiteral(VP_TOOLS_DIR "/") + QLatin1String(tool), args);
    ToolRun run;
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}
