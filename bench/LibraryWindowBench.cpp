// The library window's list on 10,000 generated event records (no footage needed): the whole
// rebuild (tab, tag/external/search filters, sort and day sections) for the common choices, and
// select-all over every listed row with the selection resolved against the library the way the
// window's counts and batch actions read it. Goal: under 10 ms per rebuild.

#include "library/VisibleEventList.h"
#include "platform/AppPools.h"
#include "ui/library/EventSelectionRules.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTimeZone>

#include <map>

namespace
{

constexpr int kEvents = 10000;

visiblelist::EventListSources makeSources()
{
    visiblelist::EventListSources s;
    const TeslaCamCategory categories[] = {TeslaCamCategory::saved, TeslaCamCategory::sentry,
                                           TeslaCamCategory::recent, TeslaCamCategory::all};
    const QStringList words = {"Beach", "Commute", "Parking", "Highway", "Night", "Rain", "Tunnel", "School"};
    const QDateTime start(QDate(2023, 1, 1), QTime(8, 0));
    for (int i = 0; i < kEvents; ++i) {
        ClipModel clip;
        const QDateTime date = start.addSecs(qint64(i) * 3271);
        const QString folder = date.toString("yyyy-MM-dd_HH-mm-ss");
        clip.folderURL = QString("/media/user/TESLA/TeslaCam/%1/%2").arg(i % 4).arg(folder);
        clip.id = clip.cacheKey = clip.folderURL;
        clip.name = i % 7 == 0 ? words[i % words.size()] + " " + QString::number(i) : folder;
        clip.eventDate = i % 97 == 0 ? std::nullopt : std::optional<QDateTime>(date);
        clip.category = categories[i % 4];
        clip.isExternal = i % 2 == 0;
        s.clips.append(clip);
        if (i % 3 == 0)
            s.tags.insert(clip.cacheKey, {EventTag(EventTag::Case(i % 7))});
        s.notes.insert(clip.cacheKey,
                       i % 5 == 0 ? "stopped near the " + words[(i / 5) % words.size()] : QString());
        if (i % 11 == 0)
            s.openedTimes.insert(clip.cacheKey, 1.7e9 + i);
        s.importedTimes.insert(clip.cacheKey, 1.7e9 + (i / 1000));
        s.folderCreationDates.insert(clip.cacheKey, date.addSecs(60));
    }
    s.collationLocale = "en_US";
    return s;
}

const visiblelist::EventListSources &sources()
{
    static const visiblelist::EventListSources s = makeSources();
    return s;
}

visiblelist::EventListChoices choice(int variant)
{
    visiblelist::EventListChoices c;
    switch (variant) {
    case 0: // All, newest first, sectioned by day
        break;
    case 1: // Saved, tag filter, external only, search
        c.tab = LibraryTab::saved;
        c.filterTag = EventTag::green;
        c.filterExternalOnly = true;
        c.searchText = " beach ";
        break;
    case 2: // All, name A to Z (collation)
        c.sortOrder = LibrarySortOrder::nameAZ;
        break;
    case 3: // All, folder date oldest first, sectioned
        c.sortOrder = LibrarySortOrder::folderDateOldest;
        break;
    case 4: // Opened history
        c.tab = LibraryTab::recentlyOpened;
        break;
    case 5: // search that matches notes of a fifth of the events
        c.searchText = "stopped";
        break;
    }
    return c;
}

void rebuild(benchmark::State &state)
{
    const auto &s = sources();
    const auto c = choice(int(state.range(0)));
    qsizetype rows = 0;
    for (auto _ : state) {
        const auto result = visiblelist::buildEventList(s, c);
        rows = result.ordered.size();
        benchmark::DoNotOptimize(result.sections.size());
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(rebuild)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// The opened marks come as a sorted map from the library; the list reads them as a hash.
void openedMarksToHash(benchmark::State &state)
{
    std::map<QString, double> marks;
    for (const ClipModel &clip : sources().clips)
        marks.emplace(clip.cacheKey, 1.7e9);
    for (auto _ : state) {
        QHash<QString, double> out;
        out.reserve(qsizetype(marks.size()));
        for (const auto &[key, value] : marks)
            out.insert(key, value);
        benchmark::DoNotOptimize(out.size());
    }
}
BENCHMARK(openedMarksToHash)->Unit(benchmark::kMillisecond);

void selectAll(benchmark::State &state)
{
    const auto &s = sources();
    const auto listed = visiblelist::buildEventList(s, choice(0)).ordered;
    for (auto _ : state) {
        QSet<QString> ids;
        ids.reserve(listed.size());
        for (const ClipModel &clip : listed)
            ids.insert(clip.id);
        // What the title counts and batch actions read.
        const auto selected = selectionrules::resolveSelection(ids, s.clips);
        // What painting the visible rows asks (a screenful).
        int painted = 0;
        for (int i = 0; i < 20; ++i)
            painted += ids.contains(listed.at(i).id);
        benchmark::DoNotOptimize(selected.size() + painted);
    }
    state.counters["rows"] = double(listed.size());
}
BENCHMARK(selectAll)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AppPools pools;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
