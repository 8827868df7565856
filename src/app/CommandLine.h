#pragma once

#include <QString>
#include <QStringList>

// The program's command line: `vantorel-pro [--help | --version] [FOLDER…]`, as a desktop entry
// with `%F` and a terminal user call it. Parsing reads no disk and needs no display, so `--help`
// and `--version` answer before any window system is contacted.
namespace commandline
{

struct Parsed {
    enum class Action { open, help, version, error };
    Action action = Action::open;
    // Absolute, cleaned paths in the order given (the folders to open; none opens the library).
    // Whether each is a folder is settled later, off the GUI thread, by the library's own walk.
    QStringList folders;
    QString error; // Action::error: what was wrong, one line
};

// Parses the arguments after the program's name. `workingDirectory` makes relative paths
// absolute. "--help"/"-h" and "--version" win over everything else; "--" ends the options;
// "file://" addresses (some file managers hand those even for %F) become local paths. Qt's own
// options (`-platform NAME`, `-style NAME`, …) are left to Qt and skipped with their values; any
// other option is an error.
Parsed parse(const QStringList &arguments, const QString &workingDirectory);

// What `--help` prints; `program` is the name the program was started by.
QString helpText(const QString &program);
// What `--version` prints.
QString versionText(const QString &version);

} // namespace commandline
