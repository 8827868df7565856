/*
 * Keeps two maps of event key to seconds since the epoch, the opened marks and the imported marks,
 * each in its own user-defaults entry. Each map is read from the defaults on its first load and
 * then served from a cache, and store writes the map and refreshes that cache together, so reads
 * after a store see it. All lookups key by eventKey, so differing spellings of one folder reach
 * the same entry. A clock given at construction replaces the wall clock for every new mark.
 */
#include "library/LibraryMarks.h"

#include "library/EventKey.h"
#include "library/LibraryDefaults.h"
#include "library/RecordedPaths.h"
#include "platform/Paths.h"

#include <QDateTime>

#include <algorithm>
#include <utility>

LibraryMarks::LibraryMarks(UserDefaults &defaults, std::function<double()> clock)
    : m_defaults(defaults), m_clock(std::move(clock))
{
}

double LibraryMarks::now() const
{
    if (m_clock)
        return m_clock();
    // Milliseconds become seconds with a fraction: 1500 ms reads as 1.5.
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

std::optional<LibraryMarks::Timestamps> &LibraryMarks::cache(Mark mark)
{
    // Any mark other than opened selects the imported cache.
    return mark == Mark::opened ? m_opened : m_imported;
}

LibraryMarks::Timestamps LibraryMarks::load(Mark mark)
{
    auto &cached = cache(mark);
    // After the first load the defaults entry is not read again; store keeps the cache in step.
    if (!cached) {
        const QString key = QString::fromLatin1(mark == Mark::opened ? openedEventsKey : importedEventsKey);
        cached = librarydefaults::numbers(m_defaults, key).value_or(Timestamps());
    }
    return *cached;
}

void LibraryMarks::store(Mark mark, Timestamps marks)
{
    const QString key = QString::fromLatin1(mark == Mark::opened ? openedEventsKey : importedEventsKey);
    librarydefaults::setNumbers(m_defaults, key, marks);
    cache(mark) = std::move(marks);
}

double LibraryMarks::timestamp(const ClipModel &clip, Mark mark)
{
    const Timestamps marks = load(mark);
    const auto it = marks.find(eventKey(clip.folderURL));
    // A missing mark reads as 0.0, so callers cannot tell it from a mark at the epoch.
    return it == marks.end() ? 0.0 : it->second;
}

void LibraryMarks::markOpened(const QString &folder)
{
    const QString key = eventKey(folder);
    Timestamps marks = load(Mark::opened);
    // Only the first opening is recorded; later calls leave the earlier time and write nothing.
    if (!marks.count(key)) {
        marks[key] = now();
        store(Mark::opened, std::move(marks));
    }
}

void LibraryMarks::markImported(const QList<ClipModel> &clips)
{
    // One time stamps the whole batch, and the map is stored even when every clip already had a
    // mark.
    const double time = now();
    Timestamps marks = load(Mark::imported);
    for (const ClipModel &clip : clips) {
        const QString key = eventKey(clip.folderURL);
        if (!marks.count(key))
            marks[key] = time;
    }
    store(Mark::imported, std::move(marks));
}

void LibraryMarks::markUnopened(const QString &folder)
{
    Timestamps marks = load(Mark::opened);
    marks.erase(eventKey(folder));
    store(Mark::opened, std::move(marks));
}

std::optional<double> LibraryMarks::removeImportedMark(const QString &folder)
{
    Timestamps marks = load(Mark::imported);
    const QString key = eventKey(folder);
    const QString name = paths::lastComponent(key);
    // Only a dated name names one recording; folders of an undated name are told apart by place.
    const bool byName = !lacksDatePrefix(key);
    // With folders /a/N and /b/N of one dated name N marked 100 and 50, removing /a/N erases both
    // and returns 100; with only /b/N marked, it returns 50.
    std::optional<double> own;
    std::optional<double> earliest;
    bool removed = false;
    for (auto it = marks.begin(); it != marks.end();) {
        if (it->first == key || (byName && paths::lastComponent(it->first) == name)) {
            if (it->first == key)
                own = it->second;
            earliest = earliest ? std::min(*earliest, it->second) : it->second;
            it = marks.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed)
        store(Mark::imported, std::move(marks));
    // Returns nullopt when no entry matched, and then nothing is written.
    return own ? own : earliest;
}

void LibraryMarks::moveMark(Mark mark, const QString &from, const QString &to)
{
    Timestamps marks = load(mark);
    const auto it = marks.find(eventKey(from));
    if (it == marks.end())
        return;
    const double time = it->second;
    marks.erase(it);
    // Any mark already under `to` is overwritten by the moved time.
    marks[eventKey(to)] = time;
    store(mark, std::move(marks));
}

// Collects the keys whose name lacks a date prefix, in the map's iteration order.
QStringList LibraryMarks::undatedMarkKeys(const Timestamps &marks)
{
    QStringList keys;
    for (const auto &[key, time] : marks) {
        Q_UNUSED(time);
        if (lacksDatePrefix(key))
            keys.append(key);
    }
    return keys;
}
