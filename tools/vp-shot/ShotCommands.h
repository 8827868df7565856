#pragma once

#include <QStringList>

// One function per vp-shot subcommand: arguments after the subcommand's name; returns the exit
// status (0 written, 1 failed, 2 bad arguments), messages on stderr.
namespace shot
{
int viewer(const QStringList &args);
}
