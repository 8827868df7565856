#pragma once

#include "platform/Json.h"
#include "sample/SampleFootage.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

// Runs one of the built tools (vp-sample, vp-inspect, vp-edit, ...) and collects what it printed.
struct ToolRun {
    int exitCode = -1; // -1 when the tool did not finish normally in time
    QByteArray out;
    QByteArray err;
};

// How long a tool may run: two minutes, times VP_TEST_TIME_SCALE when set (the sanitizer scripts
// set it, as their tools run many times slower than a plain build's).
inline int toolTimeoutMs()
{
    const int scale = qEnvironmentVariableIntValue("VP_TEST_TIME_SCALE");
    return 120000 * (scale > 1 ? scale : 1);
}

// How a tool is started beyond its arguments.
struct ToolStart {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QByteArray input;                 // written to its standard input, then closed (none: left open)
    std::function<void()> childSetup; // run in the child before the tool (limits)
    int timeoutMs = toolTimeoutMs();
};

inline ToolRun runTool(const char *tool, const QStringList &args, const ToolStart &start)
{
    QProcess process;
    process.setProcessEnvironment(start.env);
    if (start.childSetup)
        process.setChildProcessModifier(start.childSetup);
    process.start(QStringLiteral(VP_TOOLS_DIR "/") + QLatin1String(tool), args);
    if (!start.input.isEmpty()) {
        process.write(start.input);
        process.closeWriteChannel();
    }
    ToolRun run;
    if (!process.waitForFinished(start.timeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

inline ToolRun runTool(const char *tool, const QStringList &args, int timeoutMs = toolTimeoutMs())
{
    ToolStart start;
    start.timeoutMs = timeoutMs;
    return runTool(tool, args, start);
}

// The environment of a tool with a home of its own: its settings, data, Trash and caches are below
// `home`, so the machine's own play no part.
inline QProcessEnvironment homeEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

inline ToolRun runToolAtHome(const char *tool, const QString &home, const QStringList &args,
                             const QByteArray &input = {})
{
    ToolStart start;
    start.env = homeEnvironment(home);
    start.input = input;
    return runTool(tool, args, start);
}

// The last line a tool printed, as JSON (discarded when it is none).
inline Json lastJsonLine(const QByteArray &out)
{
    const QList<QByteArray> lines = out.trimmed().split('\n');
    return Json::parse(lines.isEmpty() ? std::string("{}") : lines.last().toStdString(), nullptr, false);
}

// A front and back event from 1 May 2024 at 9:00 without telemetry, below `parent`/SavedClips; its
// folder, empty when it could not be written.
inline QString writeToolEvent(const QString &parent, int minutes, double secondsPerMinute, double fps)
{
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0));
    spec.minutes = minutes;
    spec.secondsPerMinute = secondsPerMinute;
    spec.fps = fps;
    spec.size = QSize(160, 120);
    spec.cameras = {QStringLiteral("front"), QStringLiteral("back")};
    spec.telemetry = false;
    return sample::writeEvent(parent + QStringLiteral("/SavedClips"), spec);
}

// SHA-256 of each .mp4 file of `folder`, by name.
inline QMap<QString, QByteArray> mp4Checksums(const QString &folder)
{
    QMap<QString, QByteArray> out;
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.mp4")}, QDir::Files)) {
        QFile f(folder + QLatin1Char('/') + name);
        if (f.open(QIODevice::ReadOnly))
            out[name] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    return out;
}
