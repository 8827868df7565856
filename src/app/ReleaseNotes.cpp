/*
 * Parses release notes that are stored as HTML with comment markers. Each release block is split
 * into sections, and each section into bold-title entries, by three cached regular expressions. A
 * section's label key maps to a colour through color().
 */
#include "app/ReleaseNotes.h"

#include <QRegularExpression>

namespace releasenotes
{
namespace
{
// The cache is keyed by pointer address, not text, so the same pattern at two addresses compiles
// twice; callers pass the k constants. The cache is thread_local, so each thread compiles its own
// copy.
const QRegularExpression &pattern(const char *source)
{
    // Compiled once per pattern; QRegularExpression is safe to share for matching.
    static thread_local QHash<const char *, QRegularExpression> cache;
    auto it = cache.find(source);
    if (it == cache.end())
        it = cache.insert(source, QRegularExpression(QString::fromUtf8(source),
                                                     QRegularExpression::DotMatchesEverythingOption));
    return *it;
}

// The lazy groups with DotMatchesEverything span lines and stop at the first END marker. "<!--
// BEGIN RELEASE: X | Y -->body<!-- END RELEASE -->" captures X, Y and body.
constexpr const char *kRelease = "<!-- BEGIN RELEASE: (.*?) \\| (.*?) -->(.*?)<!-- END RELEASE -->";
constexpr const char *kSection = "class=\"section-label (\\w+)\">(.*?)</div>\\s*<ul>(.*?)</ul>";
constexpr const char *kEntry = "<strong>(.*?)</strong>(.*?)</span>";

bool hasGroups(const QRegularExpressionMatch &m, int count)
{
    // capturedStart() is negative for a group that did not take part in the match, and such
    // matches are skipped.
    for (int g = 1; g <= count; ++g)
        if (m.capturedStart(g) < 0)
            return false;
    return true;
}

// "&amp;" first, so an encoded "&amp;lt;" ends up as "<".
QString decodeEntry(QString s)
{
    s.replace(QLatin1String("&amp;"), QLatin1String("&"));
    s.replace(QLatin1String("&lt;"), QLatin1String("<"));
    s.replace(QLatin1String("&gt;"), QLatin1String(">"));
    return s.trimmed();
}
} // namespace

QList<NoteRelease> parseReleaseNotes(const QString &text)
{
    QList<NoteRelease> out;
    const QRegularExpression &re = pattern(kRelease);
    // An invalid pattern yields an empty list instead of an error.
    if (!re.isValid())
        return out;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        if (!hasGroups(m, 3))
            continue;
        // Every parse assigns fresh UUIDs, so the ids of the same release differ between parses.
        out.append(NoteRelease{QUuid::createUuid(), m.captured(1).trimmed(), m.captured(2).trimmed(),
                               parseSections(m.captured(3))});
    }
    return out;
}

QList<NoteSection> parseSections(const QString &body)
{
    QList<NoteSection> out;
    const QRegularExpression &re = pattern(kSection);
    if (!re.isValid())
        return out;
    for (auto it = re.globalMatch(body); it.hasNext();) {
        const auto m = it.next();
        if (!hasGroups(m, 3))
            continue;
        QString title = m.captured(2);
        // A section title decodes only &amp; and is not trimmed, unlike entry text.
        title.replace(QLatin1String("&amp;"), QLatin1String("&"));
        out.append(NoteSection{QUuid::createUuid(), m.captured(1), title, parseItems(m.captured(3))});
    }
    return out;
}

QList<NoteItem> parseItems(const QString &listContent)
{
    QList<NoteItem> out;
    const QRegularExpression &re = pattern(kEntry);
    if (!re.isValid())
        return out;
    for (auto it = re.globalMatch(listContent); it.hasNext();) {
        const auto m = it.next();
        if (!hasGroups(m, 2))
            continue;
        // An entry's bold part becomes its title and the text up to </span> becomes its body, both
        // decoded and trimmed.
        out.append(NoteItem{decodeEntry(m.captured(1)), decodeEntry(m.captured(2))});
    }
    return out;
}

QColor color(const QString &key)
{
    if (key == u"blue")
        return QColor::fromRgbF(0.23f, 0.51f, 0.96f);
    if (key == u"purple")
        return QColor::fromRgbF(0.65f, 0.55f, 0.98f);
    if (key == u"cyan")
        return QColor::fromRgbF(0.13f, 0.83f, 0.93f);
    if (key == u"green")
        return QColor::fromRgbF(0.29f, 0.86f, 0.50f);
    if (key == u"amber")
        return QColor::fromRgbF(0.98f, 0.75f, 0.14f);
    // Any other key, including an empty one, gets this fallback colour.
    return QColor::fromRgbF(0.51f, 0.58f, 0.62f);
}
} // namespace releasenotes
