#pragma once

#include <QString>

// The name a command-line tool goes by in what it prints (its usage, its help, the prefix of its
// messages): the name it was started by, the last component of argv[0]. The package installs the
// tools under names of their own ("vp-inspect" as "vantorel-inspect"), and a user reads back the
// name they typed, never the build's. One name per process: set at the start of main, before any
// thread starts; read from any thread afterwards.
namespace toolname
{

// Takes the name from argv[0]; `buildName` (the tool's name in the build) when argv[0] is missing
// or empty.
void set(const char *argv0, const char *buildName);
// The name set; empty until set() is called.
QString name();
// `text` with the build name written as name() wherever it stands as a name of its own (not as
// part of a longer name or a path).
QString named(const QString &text);

// Whether the arguments ask for the help: "--help" or "-h" before any "--".
bool asksForHelp(int argc, char **argv);
// Prints `usage` (named(), with a final line break) on standard output and answers 0, the exit
// status of a help that was asked for.
int printHelp(const QString &usage);
// Prints `usage` (named(), with a final line break) on standard error and answers `status`.
int printUsageError(const QString &usage, int status);

} // namespace toolname
