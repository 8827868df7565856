#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QUuid>

// The records of the release notes the What's New sheet shows, and the reader of the
// release-notes page (ReleaseNotes.html in the resources).
//
// The page is HTML; only three markers are read, everything else is ignored:
//   <!-- BEGIN RELEASE: VERSION | DATE --> … <!-- END RELEASE -->           a release
//   class="section-label WORD">TITLE</div> <ul> … </ul>                     a section
//   <strong>TITLE</strong>BODY</span>                                       an entry
// Matching is case-sensitive and "." crosses lines; every group is lazy, so a marker that lacks
// a part runs on to the next place where its pattern can continue. Nothing fails loudly: what
// cannot be read is left out. Pure functions, any thread.
struct NoteItem {
    QString title; // decoded (&amp; &lt; &gt;) and trimmed
    QString body;  // decoded and trimmed
};

struct NoteSection {
    QUuid id;
    QString colorKey; // the class word as written
    QString title;    // "&amp;" decoded, not trimmed
    QList<NoteItem> items;
};

struct NoteRelease {
    QUuid id;
    QString version; // trimmed
    QString date;    // trimmed, free text
    QList<NoteSection> sections;
};

namespace releasenotes
{
// Every release block of the page in file order (the first is the latest).
QList<NoteRelease> parseReleaseNotes(const QString &text);
// The sections of one release body.
QList<NoteSection> parseSections(const QString &body);
// The entries of one section's list content.
QList<NoteItem> parseItems(const QString &listContent);
// The colour of a section's key: blue, purple, cyan, green and amber by exact name, else grey.
QColor color(const QString &colorKey);
} // namespace releasenotes
