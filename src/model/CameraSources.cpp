#include "model/CameraSources.h"

#include "model/CameraLabels.h"
#include "model/PlainStringOrder.h"
#include "platform/FolderAccess.h"
#include "platform/MediaProbe.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cmath>

namespace
{

bool isMinuteFileExtension(const QString &name)
{
    const QString ext = CameraLabels::pathExtension(name).toLower();
    return ext == QLatin1String("mp4") || ext == QLatin1String("mov");
}

QFileInfoList visibleEntries(const QString &folder)
{
    // Without QDir::Hidden, names beginning with "." are skipped; QDir::System keeps broken
    // links and special files, which the probe refuses later like any unreadable file.
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

void walkTree(const QString &folder, QStringList &found)
{
    for (const QFileInfo &entry : visibleEntries(folder)) {
        if (isMinuteFileExtension(entry.fileName()))
            found.append(entry.filePath());
        // Linked folders are not entered, so a link back up the tree cannot loop.
        if (entry.isDir() && !entry.isSymLink())
            walkTree(entry.filePath(), found);
    }
}

QStringList findMinuteFiles(const QString &eventFolder)
{
    QStringList found;
    for (const QFileInfo &entry : visibleEntries(eventFolder)) {
        if (isMinuteFileExtension(entry.fileName()))
            found.append(entry.filePath());
    }
    if (found.isEmpty())
        walkTree(eventFolder, found);
    return found;
}

std::optional<MediaTime> lookup(const MinuteDurations *durations, const QString &key)
{
    if (!durations)
        return std::nullopt;
    const auto it = durations->find(key);
    if (it == durations->end())
        return std::nullopt;
    return it->second;
}

bool isPositive(const MediaTime &t)
{
    return t.isNumeric() && t > MediaTime::zero();
}

enum class Purpose { Player, AnglePicker };

std::shared_ptr<const CompositionLayout> compose(const std::vector<CameraSources::PaddedEntry> &camera,
                                                 const MinuteDurations *durations, Purpose purpose)
{
    CompositionLayout::Builder builder;
    // A minute that contributes no picture still takes its duration, so this camera's later
    // minutes stay at the same source times as every other camera's.
    const auto holdMinute = [&](const QString &key) {
        const std::optional<MediaTime> d = lookup(durations, key);
        if (d && isPositive(*d))
            builder.appendEmpty(*d);
    };
    bool firstFile = true;
    for (const CameraSources::PaddedEntry &entry : camera) {
        if (!entry.url) {
            holdMinute(entry.minuteKey);
            continue;
        }
        const MediaInfo info = MediaProbe::probe(*entry.url, MediaProbe::Kind::Video);
        if (!info.opened || !info.hasVideo) {
            holdMinute(entry.minuteKey);
            continue;
        }
        const MediaTime d = info.duration;
        if (purpose == Purpose::AnglePicker && (!d.isNumeric() || d.isZero())) {
            holdMinute(entry.minuteKey);
            continue;
        }
        const std::optional<MediaTime> minute = lookup(durations, entry.minuteKey);
        const MediaTime target = minute && minute->isNumeric() ? *minute : d;
        const MediaTime use = MediaTime::minimum(target, d);
        // The first file may start early (the car begins recording before the event's first
        // full minute): keep its end, which lines up with the other cameras' files.
        const MediaTime start =
            firstFile ? MediaTime::maximum(MediaTime::zero(), d - use) : MediaTime::zero();
        firstFile = false;
        if (!d.isNumeric() || !builder.appendFile(*entry.url, start, use))
            holdMinute(entry.minuteKey);
    }
    return builder.build();
}

} // namespace

CameraSources CameraSources::resolve(const QString &eventFolder)
{
    const FolderAccess::Guard access(eventFolder);

    CameraSources sources;
    const QStringList &labels = CameraLabels::all();
    for (const QString &label : labels) {
        sources.sequences[label];
        sources.paddedSequences[label];
    }

    // Minute keys and file names sort in the program's one plain order (composed code points),
    // the same everywhere names are sorted.
    const auto plainLess = [](const QString &a, const QString &b) { return plainStringOrder(a, b); };
    std::map<QString, QStringList, decltype(plainLess)> byMinute(plainLess);
    for (const QString &file : findMinuteFiles(eventFolder)) {
        const QString key = CameraLabels::minuteKeyOfFile(file);
        if (!key.isEmpty())
            byMinute[key].append(file);
    }

    for (auto &[key, files] : byMinute) {
        sources.availableMinuteKeys.append(key);
        files = sortedByFileName(files);
        // Of two files of one camera in one minute, the one whose name sorts last wins.
        std::array<std::optional<QString>, 6> chosen;
        for (const QString &file : files) {
            const qsizetype camera =
                CameraLabels::cameraNames().indexOf(CameraLabels::cameraNameOfFile(file));
            if (camera >= 0)
                chosen[static_cast<size_t>(camera)] = file;
        }
        for (qsizetype i = 0; i < labels.size(); ++i)
            sources.paddedSequences[labels.at(i)].push_back({chosen[static_cast<size_t>(i)], key});
    }

    for (const QString &label : labels) {
        for (const PaddedEntry &entry : sources.paddedSequences[label]) {
            if (entry.url)
                sources.sequences[label].append(*entry.url);
        }
    }
    const auto first = [&](const char *label) -> std::optional<QString> {
        const QStringList &files = sources.sequences[QString::fromLatin1(label)];
        return files.isEmpty() ? std::nullopt : std::optional<QString>(files.first());
    };
    sources.front = first("Front");
    sources.rear = first("Rear");
    sources.leftRepeater = first("Left Repeater");
    sources.rightRepeater = first("Right Repeater");
    sources.leftPillar = first("Left Pillar");
    sources.rightPillar = first("Right Pillar");
    return sources;
}

std::optional<QString> CameraSources::firstFile(const QString &label) const
{
    switch (CameraLabels::all().indexOf(label)) {
    case 0:
        return front;
    case 1:
        return rear;
    case 2:
        return leftRepeater;
    case 3:
        return rightRepeater;
    case 4:
        return leftPillar;
    case 5:
        return rightPillar;
    default:
        return std::nullopt;
    }
}

MinuteDurations CameraSources::minuteDurations() const
{
    MinuteDurations shortest;
    for (const auto &[label, files] : sequences) {
        for (const QString &file : files) {
            const QString key = CameraLabels::minuteKeyOfFile(file);
            const MediaTime d = MediaProbe::duration(file);
            // An unreadable file is invalid, which orders after every valid time, so it only
            // decides a minute in which no file could be read; such minutes are dropped below.
            const auto it = shortest.find(key);
            if (it == shortest.end())
                shortest.emplace(key, d);
            else if (MediaTime::compare(d, it->second) < 0)
                it->second = d;
        }
    }
    std::erase_if(shortest, [](const auto &item) { return !item.second.isNumeric(); });
    return shortest;
}

std::vector<double> CameraSources::minuteBoundarySourceTimes() const
{
    std::vector<double> boundaries;
    if (availableMinuteKeys.size() < 2)
        return boundaries;
    const MinuteDurations durations = minuteDurations();
    double sum = 0;
    for (qsizetype i = 0; i + 1 < availableMinuteKeys.size(); ++i) {
        const auto it = durations.find(availableMinuteKeys.at(i));
        const double seconds = it == durations.end() ? 0.0 : it->second.seconds();
        sum += std::isfinite(seconds) ? seconds : 0.0;
        boundaries.push_back(sum);
    }
    return boundaries;
}

double CameraSources::firstClipFrontTrim() const
{
    if (availableMinuteKeys.isEmpty() || !front)
        return 0;
    const MinuteDurations durations = minuteDurations();
    const auto it = durations.find(availableMinuteKeys.first());
    if (it == durations.end())
        return 0;
    const double trim = MediaProbe::duration(*front).seconds() - it->second.seconds();
    return std::isfinite(trim) && trim >= 0 ? trim : 0;
}

std::shared_ptr<const CompositionLayout>
CameraSources::makePlayerItem(const std::vector<PaddedEntry> &camera,
                              const std::optional<MinuteDurations> &minuteDurations)
{
    return compose(camera, minuteDurations ? &*minuteDurations : nullptr, Purpose::Player);
}

std::shared_ptr<const CompositionLayout>
CameraSources::makeAnglePickerItem(const std::vector<PaddedEntry> &camera,
                                   const MinuteDurations &minuteDurations)
{
    return compose(camera, &minuteDurations, Purpose::AnglePicker);
}

MediaTime CameraSources::composedDuration(const QString &camera, const MinuteDurations &minuteDurations) const
{
    const auto found = paddedSequences.find(camera);
    const std::vector<PaddedEntry> none;
    const std::vector<PaddedEntry> &entries = found == paddedSequences.end() ? none : found->second;
    const MediaTime fallback(static_cast<int64_t>(entries.size()) * 60 * MediaTime::DefaultTimescale,
                             MediaTime::DefaultTimescale);

    MediaTime sum = MediaTime::zero();
    for (const PaddedEntry &entry : entries) {
        const std::optional<MediaTime> minute = lookup(&minuteDurations, entry.minuteKey);
        const bool minuteKnown = minute && minute->isNumeric();
        if (!entry.url) {
            if (minuteKnown)
                sum = sum + *minute;
            continue;
        }
        const MediaTime d = MediaProbe::duration(*entry.url);
        if (!d.isNumeric() || d.isZero())
            return fallback;
        sum = sum + MediaTime::minimum(minuteKnown ? *minute : d, d);
    }
    return sum.isZero() ? fallback : sum;
}
