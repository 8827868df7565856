/*
 * Shared helpers for the vp-shot subcommands: parse splits the arguments into a settings file, a
 * window size and one output path, and hands every other option and its value to the caller's
 * callback; waitFor pumps the Qt event loop until a condition holds or the time runs out; save
 * grabs a widget into a PNG file. Failures are reported on stderr and returned as nullopt or
 * false, and each caller turns them into an exit status.
 */
#include "Shot.h"


#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QThread>
#include <QWidget>

#include <cstdio>

namespace shot
{
// Polls instead of blocking: each round handles events for at most 20 ms, then sleeps 5 ms.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // done is tested before the timeout, so a condition that already holds returns true even with
    // a timeout of 0.
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

std::optional<Common> parse(const QStringList &args,
                            const std::function<bool(const QString &, const QString &)> &extra)
{
    Common c;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // Every argument starting with "--" takes the next one as its value, so an option given
        // last fails.
        if (a.startsWith(u"--")) {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "%s needs a value\n", qPrintable(a));
                return std::nullopt;
            }
            const QString v = args[++i];
            if (a == u"--settings") {
                c.settings = v;
            } else if (a == u"--size") {
                // Two to five digits per side; no range or evenness check is made here.
                static const QRegularExpression re(QStringLiteral("^(\\d{2,5})x(\\d{2,5})$"));
                const auto m = re.match(v);
                if (!m.hasMatch()) {
                    std::fprintf(stderr, "--size wants WxH\n");
                    return std::nullopt;
                }
                c.size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
            } else if (!extra(a, v)) {
                std::fprintf(stderr, "unknown or bad option %s %s\n", qPrintable(a), qPrintable(v));
                return std::nullopt;
            }
        } else if (c.out.isEmpty()) {
            c.out = a;
        } else {
            std::fprintf(stderr, "more than one output file\n");
            return std::nullopt;
        }
    }
    if (c.out.isEmpty()) {
        std::fprintf(stderr, "no output file\n");
        return std::nullopt;
    }
    return c;
}

bool save(QWidget &window, const QString &path)
{
    // grab renders the widget at its current size; a null image counts as a failed write.
    const QImage image = window.grab().toImage();
    if (image.isNull() || !image.save(path, "PNG")) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    return true;
}
} // namespace shot
