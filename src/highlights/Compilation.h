#pragma once

#include "highlights/ClipTransition.h"
#include "highlights/CompilationClip.h"
#include "model/EventTag.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QUuid>

#include <vector>

// One highlight reel: a named list of clips played in order, with colour tags, notes and an
// intro and outro fade. Plain value; equal and hashed by `id` alone, so a reel keeps its
// identity in lists and selections while its content changes.
struct Compilation {
    QUuid id;
    QString name;
    std::vector<CompilationClip> clips;
    double createdAt = 0; // seconds since 2001-01-01 00:00:00 UTC, kept exactly as read
    QSet<EventTag> tags;
    QString notes;
    ClipTransition introTransition = ClipTransition::cut; // cut: no intro
    double introDuration = 0.5;
    ClipTransition outroTransition = ClipTransition::cut;
    double outroDuration = 0.5;

    // A new reel: random id, no clips, created now, no tags or notes, cut intro and outro of 0.5 s.
    static Compilation make(const QString &name, const QDateTime &now = QDateTime::currentDateTimeUtc());

    // Seconds between 1970-01-01 and 2001-01-01, both UTC.
    static constexpr double referenceDateOffset = 978307200.0;
    static double referenceSeconds(const QDateTime &time);
    QDateTime createdAtDateTime() const;

    // The sum of the clips' output durations in seconds.
    double totalOutputDuration() const;

    friend bool operator==(const Compilation &a, const Compilation &b) { return a.id == b.id; }
};

inline size_t qHash(const Compilation &compilation, size_t seed = 0)
{
    return qHash(compilation.id, seed);
}
