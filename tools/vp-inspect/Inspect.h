#pragma once

#include <QStringList>

// Each subcommand prints one JSON document on standard output and returns the exit status
// (0 on success; 1 with a message on standard error otherwise). args excludes the subcommand.
int inspectEvent(const QStringList &args);
int inspectTelemetry(const QStringList &args);
int inspectCube(const QStringList &args);
int inspectSidecar(const QStringList &args);
int inspectLibrary(const QStringList &args);
int inspectScan(const QStringList &args);
int inspectTags(const QStringList &args);
