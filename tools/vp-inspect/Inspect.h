#pragma once

#include <QStringList>

// Each subcommand prints one JSON document on standard output and returns the exit status
// (0 on success; 1 with a message on standard error otherwise). args excludes the subcommand.
int inspectEvent(const QStringList &args);
int inspectTelemetry(const QStringList &args);
int inspectMoments(const QStringList &args);
int inspectCube(const QStringList &args);
int inspectSidecar(const QStringList &args);
int inspectLibrary(const QStringList &args);
int inspectScan(const QStringList &args);
int inspectTags(const QStringList &args);
int inspectThumb(const QStringList &args);
int inspectStrobe(const QStringList &args);
int inspectOverlay(const QStringList &args);
int inspectTimeline(const QStringList &args);
int inspectWaveform(const QStringList &args);
int inspectLoudness(const QStringList &args);

// Shared by the subcommands.
#include "platform/Json.h"

#include <QString>

namespace inspect
{

// Prints the document and a line feed on standard output; returns 0.
int print(const Json &value);
int print(const OrderedJson &value);
// Prints {"error": message} on standard output, so every run prints one JSON document, and
// "vp-inspect: " and the message on standard error; returns 1.
int fail(const QString &message);
// A number, or null when it is not finite (JSON has no NaN).
Json number(double value);
// A string value for the printed documents, which keep their keys in the order they are built.
OrderedJson text(const QString &value);

} // namespace inspect
