/*
 * Turns the arguments after the program's name into one action and a list of folders without
 * reading the disk. Each argument is either an option, matched by its exact text or through the
 * table of Qt's own options (skipped along with their values), or a folder, made absolute and
 * cleaned by absoluteFolder. Only the first problem is remembered, and it counts only while the
 * action is still to open; help, version and error all drop the folders.
 */
#include "app/CommandLine.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>

namespace
{

// Options QGuiApplication takes out of argv itself, and whether each takes a value: a desktop
// entry or a user may pass them, and they are not folders.
struct QtOption {
    const char *name;
    bool takesValue;
};
// takesValue means the next argument is the option's value, unless the value is joined on with
// '='.
constexpr QtOption qtOptions[] = {
    {"-platform", true},        {"-platformpluginpath", true},
    {"-platformtheme", true},   {"-plugin", true},
    {"-qwindowgeometry", true}, {"-geometry", true},
    {"-qwindowicon", true},     {"-icon", true},
    {"-qwindowtitle", true},    {"-title", true},
    {"-display", true},         {"-name", true},
    {"-style", true},           {"-stylesheet", true},
    {"-session", true},         {"-reverse", false},
    {"-widgetcount", false},    {"-nograb", false},
    {"-dograb", false},         {"-sync", false},
    {"-qmljsdebugger", true},
};

// Returns the table entry or null; for example "--style=fusion" loses one dash and its "=fusion"
// and matches "-style".
const QtOption *qtOption(const QString &argument)
{
    // Qt accepts its options with one dash or two.
    QString name = argument;
    if (name.startsWith(QLatin1String("--")))
        name.remove(0, 1);
    // "-qmljsdebugger=port:…" and "-style=fusion" carry their value after '='.
    const qsizetype eq = name.indexOf(QLatin1Char('='));
    const QString bare = eq < 0 ? name : name.left(eq);
    for (const QtOption &o : qtOptions)
        if (bare == QLatin1String(o.name))
            return &o;
    return nullptr;
}

QString absoluteFolder(const QString &argument, const QString &workingDirectory)
{
    QString path = argument;
    // An address ("file:///…", or one of another scheme that names no local folder).
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    // Every file: address is parsed as a URL, but another scheme only when "://" follows it, so an
    // argument such as "notes:1" stays a relative path.
    if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) ||
        (scheme.match(argument).hasMatch() && argument.contains(QLatin1String("://")))) {
        QUrl url(argument);
        // "file://localhost/…" names this machine as "file:///…" does; any other host is remote.
        if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
            url.setHost(QString());
        // The path with every escape undone ("my%20drive" is "my drive").
        path = url.isLocalFile() && url.host().isEmpty() ? url.toLocalFile() : QString();
    }
    // An empty path here means a remote host or a scheme that names no local file; parse reports
    // it as not a local folder.
    if (path.isEmpty())
        return {};
    // Relative paths are joined to the working directory, and cleanPath then folds "." and ".."
    // away: "../x" from "/home/u/a" gives "/home/u/x".
    if (QDir::isRelativePath(path))
        path = workingDirectory + QLatin1Char('/') + path;
    QString cleaned = QDir::cleanPath(path);
    return cleaned;
}

} // namespace

commandline::Parsed commandline::parse(const QStringList &arguments, const QString &workingDirectory)
{
    Parsed parsed;
    bool optionsEnded = false;
    QString firstError;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        // A lone "-" is one character long and so is taken as a folder, and once "--" has been
        // seen every argument is a folder.
        if (!optionsEnded && a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            if (a == QLatin1String("--")) {
                optionsEnded = true;
            } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
                parsed.action = Parsed::Action::help;
            } else if (a == QLatin1String("--version")) {
                // Help wins whatever the order: version never replaces help, while a later help
                // replaces version.
                if (parsed.action != Parsed::Action::help)
                    parsed.action = Parsed::Action::version;
            } else if (const QtOption *o = qtOption(a)) {
                // Skips the separate value; when the option is the last argument, the loop simply
                // ends.
                if (o->takesValue && !a.contains(QLatin1Char('=')))
                    ++i;
            } else if (firstError.isEmpty()) {
                firstError = QStringLiteral("unknown option %1").arg(a);
            }
            continue;
        }
        const QString folder = absoluteFolder(a, workingDirectory);
        if (folder.isEmpty()) {
            if (firstError.isEmpty())
                firstError = QStringLiteral("not a local folder: %1").arg(a);
            continue;
        }
        // Duplicates are compared after cleaning, so "a" and "./a" give one entry.
        if (!parsed.folders.contains(folder))
            parsed.folders.append(folder);
    }
    // An error only fails an open, so "--help --bogus" still prints the help.
    if (parsed.action == Parsed::Action::open && !firstError.isEmpty()) {
        parsed.action = Parsed::Action::error;
        parsed.error = firstError;
    }
    if (parsed.action != Parsed::Action::open)
        parsed.folders.clear();
    return parsed;
}

QString commandline::helpText(const QString &program)
{
    return QStringLiteral(
               "Usage: %1 [FOLDER…]\n"
               "Review, cut and export the footage your car records.\n"
               "\n"
               "Each FOLDER is opened in the library where it is, without copying: an event folder\n"
               "opens in the viewer, a TeslaCam folder (or any folder above events) adds its\n"
               "events. When the program is already running, the folders are handed to it and\n"
               "this command ends.\n"
               "\n"
               "Options:\n"
               "  -h, --help     print this help and exit\n"
               "  --version      print the version and exit\n")
        .arg(program);
}

QString commandline::versionText(const QString &version)
{
    return QStringLiteral("Vantorel Pro %1\n").arg(version);
}
