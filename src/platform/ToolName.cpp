/*
 * Keeps the process's tool name, taken from argv[0], and writes it in place of the build name in
 * printed text. set() fills both globals, and named() compares them and substitutes. printTo
 * passes the usage text through named() and ends it with a line break before printHelp or
 * printUsageError writes it.
 */
#include "platform/ToolName.h"

#include <QRegularExpression>

#include <cstdio>
#include <cstring>

namespace toolname
{

namespace
{
// Written once by set() before any other thread runs.
QString g_name;
QString g_buildName;

void printTo(FILE *stream, const QString &text)
{
    QByteArray bytes = named(text).toLocal8Bit();
    if (!bytes.endsWith('\n'))
        bytes += '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}
} // namespace

void set(const char *argv0, const char *buildName)
{
    g_buildName = QString::fromUtf8(buildName);
    const QString started = argv0 ? QString::fromLocal8Bit(argv0) : QString();
    // section(-1) keeps what follows the last slash, so "/usr/bin/tool" gives "tool". An argv[0]
    // ending in a slash gives an empty name, which falls back to the build name.
    const QString last = started.section(QLatin1Char('/'), -1);
    g_name = last.isEmpty() ? g_buildName : last;
}

QString name()
{
    return g_name;
}

QString named(const QString &text)
{
    // With no build name, or a name equal to it, there is nothing to replace.
    if (g_buildName.isEmpty() || g_name == g_buildName)
        return text;
    // Not inside a longer name or a path: no letter, digit, "-", "_", "." or "/" on either side.
    const QRegularExpression own(QStringLiteral("(?<![\\w./-])") + QRegularExpression::escape(g_buildName) +
                                 QStringLiteral("(?![\\w/-])"));
    QString out = text;
    return out.replace(own, g_name);
}

bool asksForHelp(int argc, char **argv)
{
    for (int i = 1; i < argc && argv[i]; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    }
    return false;
}

int printHelp(const QString &usage)
{
    printTo(stdout, usage);
    return 0;
}

int printUsageError(const QString &usage, int status)
{
    printTo(stderr, usage);
    return status;
}

} // namespace toolname
