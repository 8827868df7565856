#include "model/CameraSources.h"

#include "model/CameraLabels.h"
#include "model/CameraTable.h"
#include "model/PlainStringOrder.h"
#include "platform/FolderAccess.h"
#include "platform/MediaProbe.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>

namespace
{

// An event's files lie in its folder or a few folders below it. A folder given as an event that
// is none (a drive's root, "/") would otherwise be walked whole: the walk lists at most this many
// folders, this deep.
constexpr int kMostFoldersWalked = 1000;
constexpr int kDeepestFolderWalked = 8;

// Without QDir::Hidden, names beginning with "." are skipped; QDir::System keeps broken links and
// special files, which the probe refuses later like any unreadable file.
constexpr QDir::Filters kFolderEntries = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System;

// Hands each entry of a folder to `visit`, in any order.
using EntryVisit = std::function<void(const QFileInfo &)>;
using FolderVisitor = std::function<void(const QString &folder, const EntryVisit &visit)>;

// Visits the entries listFolder() lists, one at a time: a folder of a week of minutes holds
// 60,000 files, whose listing as a whole would take tens of megabytes for a moment.
void visitFolder(const QString &folder, const EntryVisit &visit)
{
    QDirIterator entries(folder, kFolderEntries);
    while (entries.hasNext())
        visit(entries.nextFileInfo());
}

// Appends the folder's minute files to `found`; returns its sub-folders, by name.
QStringList scanFolder(const FolderVisitor &visitEntries, const QString &folder, QStringList &found)
{
    QStringList folders;
    visitEntries(folder, [&](const QFileInfo &entry) {
        if (CameraSources::hasMinuteFileExtension(entry.fileName()))
            found.append(entry.filePath());
        // Linked folders are not entered, so a link back up the tree cannot loop.
        if (entry.isDir() && !entry.isSymLink())
            folders.append(entry.filePath());
    });
    folders.sort();
    return folders;
}

void walkTree(const FolderVisitor &visitEntries, const QString &folder, int depth, int &folders,
              QStringList &found)
{
    if (depth > kDeepestFolderWalked || ++folders > kMostFoldersWalked)
        return;
    for (const QString &subFolder : scanFolder(visitEntries, folder, found))
        walkTree(visitEntries, subFolder, depth + 1, folders, found);
}

QStringList findMinuteFiles(const QString &eventFolder, const FolderVisitor &visitEntries)
{
    QStringList found;
    scanFolder(visitEntries, eventFolder, found);
    int folders = 0;
    if (found.isEmpty())
        walkTree(visitEntries, eventFolder, 0, folders, found);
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

// Lays a camera's minutes end to end, one entry after the other. Entries from `measuredEntries` on
// are placed without reading their files' headers: each file fills its minute.
class MinuteComposer
{
  public:
    MinuteComposer(const MinuteDurations *durations, Purpose purpose,
                   size_t measuredEntries = std::numeric_limits<size_t>::max())
        : m_durations(durations), m_purpose(purpose), m_measuredEntries(measuredEntries)
    {
    }

    // Appends entry `i` of the camera.
    void append(const std::vector<CameraSources::PaddedEntry> &camera, size_t i)
    {
        placeSkipped();
        const CameraSources::PaddedEntry &entry = camera[i];
        if (!entry.url) {
            holdMinute(entry.minuteKey);
            return;
        }
        const bool measured = i < m_measuredEntries;
        const std::optional<MediaTime> length =
            measured ? CameraSources::fileLength(MediaProbe::probe(*entry.url, MediaProbe::Kind::Video))
                     : lookup(m_durations, entry.minuteKey);
        if (!measured && !(length && isPositive(*length)))
            return; // a minute without a duration takes no time
        // Both purposes leave out a file without a usable length (the player cannot place it).
        if (!length || (m_purpose == Purpose::AnglePicker && length->isZero())) {
            holdMinute(entry.minuteKey);
            return;
        }
        const MediaTime d = *length;
        const std::optional<MediaTime> minute = lookup(m_durations, entry.minuteKey);
        const MediaTime target = minute && minute->isNumeric() ? *minute : d;
        const MediaTime use = MediaTime::minimum(target, d);
        // The first file may start early (the car begins recording before the event's first
        // full minute): keep its end, which lines up with the other cameras' files.
        const MediaTime start =
            m_firstFile ? MediaTime::maximum(MediaTime::zero(), d - use) : MediaTime::zero();
        m_firstFile = false;
        if (!m_builder.appendFile(*entry.url, start, use)) {
            holdMinute(entry.minuteKey);
            return;
        }
        // A file far shorter than its minute (the minute's length left it out) ends early; the
        // rest of the minute stays empty so the camera's later minutes keep their place.
        if (MediaTime::compare(use, target) < 0)
            m_builder.appendEmpty(target - use);
    }

    // How long a measured entry lasts when its minute's duration settles it, whatever its file:
    // that duration, nothing when it is not positive; none when the minute has no numeric
    // duration (the file's own length counts then).
    std::optional<MediaTime> minuteLength(const CameraSources::PaddedEntry &entry) const
    {
        const std::optional<MediaTime> minute = lookup(m_durations, entry.minuteKey);
        if (!minute || !minute->isNumeric())
            return std::nullopt;
        return isPositive(*minute) ? *minute : MediaTime::zero();
    }

    // Steps over a measured entry that append() would have placed, taking `length` (its
    // minuteLength()): its time becomes part of one empty range, appended by the next append()
    // or build(). Reads its file's header only while no file has been placed yet, as the first
    // file is cut at its front.
    void skip(const CameraSources::PaddedEntry &entry, const MediaTime &length)
    {
        if (m_firstFile && entry.url) {
            const std::optional<MediaTime> fileLength =
                CameraSources::fileLength(MediaProbe::probe(*entry.url, MediaProbe::Kind::Video));
            m_firstFile = !fileLength || (m_purpose == Purpose::AnglePicker && fileLength->isZero());
        }
        m_skipped = m_skipped + length;
    }

    MediaTime cursor() const { return m_builder.cursor() + m_skipped; }

    std::shared_ptr<const CompositionLayout> build()
    {
        placeSkipped();
        return m_builder.build();
    }

  private:
    // A minute that contributes no picture still takes its duration, so this camera's later
    // minutes stay at the same source times as every other camera's.
    void holdMinute(const QString &key)
    {
        const std::optional<MediaTime> d = lookup(m_durations, key);
        if (d && isPositive(*d))
            m_builder.appendEmpty(*d);
    }
    void placeSkipped()
    {
        m_builder.appendEmpty(m_skipped);
        m_skipped = MediaTime::zero();
    }

    const MinuteDurations *m_durations;
    Purpose m_purpose;
    size_t m_measuredEntries;
    CompositionLayout::Builder m_builder;
    MediaTime m_skipped = MediaTime::zero();
    bool m_firstFile = true;
};

std::shared_ptr<const CompositionLayout> compose(const std::vector<CameraSources::PaddedEntry> &camera,
                                                 const MinuteDurations *durations, Purpose purpose,
                                                 size_t measuredEntries = std::numeric_limits<size_t>::max())
{
    MinuteComposer composer(durations, purpose, measuredEntries);
    for (size_t i = 0; i < camera.size(); ++i)
        composer.append(camera, i);
    return composer.build();
}

// The field that holds a camera's first file.
std::optional<QString> CameraSources::*firstFileField(Camera camera)
{
    switch (camera) {
    case Camera::front:
        return &CameraSources::front;
    case Camera::rear:
        return &CameraSources::rear;
    case Camera::leftRepeater:
        return &CameraSources::leftRepeater;
    case Camera::rightRepeater:
        return &CameraSources::rightRepeater;
    case Camera::leftPillar:
        return &CameraSources::leftPillar;
    case Camera::rightPillar:
        return &CameraSources::rightPillar;
    }
    return &CameraSources::front;
}

// Fills each camera's file list and first file from its minutes (paddedSequences).
void listFilesOfMinutes(CameraSources &sources)
{
    for (const QString &label : CameraLabels::all()) {
        QStringList &files = sources.sequences[label];
        files.clear();
        for (const CameraSources::PaddedEntry &entry : sources.paddedSequences[label]) {
            if (entry.url)
                files.append(*entry.url);
        }
    }
    for (const CameraRow &row : CameraTable::rows()) {
        const QStringList &files = sources.sequences[QString::fromLatin1(row.label)];
        sources.*firstFileField(row.camera) =
            files.isEmpty() ? std::nullopt : std::optional<QString>(files.first());
    }
}

} // namespace

bool CameraSources::hasMinuteFileExtension(const QString &name)
{
    const QString ext = CameraLabels::pathExtension(name).toLower();
    return ext == QLatin1String("mp4") || ext == QLatin1String("mov");
}

QFileInfoList CameraSources::listFolder(const QString &folder)
{
    return QDir(folder).entryInfoList(kFolderEntries, QDir::Name);
}

CameraSources CameraSources::resolve(const QString &eventFolder)
{
    return resolve(eventFolder, FolderLister());
}

CameraSources CameraSources::resolve(const QString &eventFolder, const FolderLister &lister)
{
    const FolderAccess::Guard access(eventFolder);
    FolderVisitor visitEntries = &visitFolder;
    if (lister) {
        visitEntries = [&lister](const QString &folder, const EntryVisit &visit) {
            for (const QFileInfo &entry : lister(folder))
                visit(entry);
        };
    }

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
    for (const QString &file : findMinuteFiles(eventFolder, visitEntries)) {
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

    listFilesOfMinutes(sources);
    return sources;
}

std::optional<QString> CameraSources::firstFile(const QString &label) const
{
    const std::optional<Camera> camera = CameraTable::fromLabel(label);
    return camera ? this->*firstFileField(*camera) : std::nullopt;
}

CameraSources CameraSources::firstMinutes(int count) const
{
    if (count >= availableMinuteKeys.size())
        return *this;
    CameraSources cut;
    cut.availableMinuteKeys = availableMinuteKeys.mid(0, std::max(count, 0));
    for (const QString &label : CameraLabels::all()) {
        std::vector<PaddedEntry> &padded = cut.paddedSequences[label];
        const auto found = paddedSequences.find(label);
        if (found != paddedSequences.end()) {
            padded.assign(found->second.begin(),
                          found->second.begin() + std::min<qsizetype>(cut.availableMinuteKeys.size(),
                                                                      qsizetype(found->second.size())));
        }
    }
    listFilesOfMinutes(cut);
    return cut;
}

bool CameraSources::headerContradicted(const MediaInfo &info)
{
    if (!info.opened || !info.hasVideo || !isPositive(info.sampleSpan))
        return false;
    // The video track's own length is what its samples must match: a longer sound track makes
    // the file longer than its pictures without anything being damaged.
    const MediaTime videoHeader = isPositive(info.videoDuration) ? info.videoDuration : info.duration;
    if (!isPositive(videoHeader))
        return true;
    // An intact track's header and samples agree to a frame or two; an edit list may move them
    // apart a little, never by half a second and a tenth.
    const double header = videoHeader.seconds();
    const double samples = info.sampleSpan.seconds();
    return std::abs(header - samples) > std::max(0.5, samples * 0.1);
}

std::optional<MediaTime> CameraSources::fileLength(const MediaInfo &info)
{
    if (!info.opened || !info.hasVideo)
        return std::nullopt;
    if (headerContradicted(info))
        return info.sampleSpan;
    if (!info.duration.isNumeric() || info.duration < MediaTime::zero())
        return std::nullopt;
    return info.duration;
}

double CameraSources::minuteAgreementSeconds(double typicalSeconds)
{
    // Half a percent of the minute, but never less than a frame at 30 fps nor more than a
    // quarter second: a file a percent short (one damaged size entry) disagrees.
    return std::clamp(typicalSeconds * 0.005, 1.0 / 30.0, 0.25);
}

CameraSources::MinuteLengths CameraSources::minuteLengths(const std::atomic<bool> *cancel) const
{
    struct Measured {
        QString path;
        MediaTime header;
        std::optional<MediaTime> length;
        bool contradicted = false;
    };
    std::map<QString, std::vector<Measured>> byMinute;
    std::vector<Measured> all;
    for (const QString &label : CameraLabels::all()) {
        const auto found = sequences.find(label);
        if (found == sequences.end())
            continue;
        for (const QString &file : found->second) {
            if (cancel && cancel->load(std::memory_order_relaxed))
                return {};
            const MediaInfo info = MediaProbe::probe(file, MediaProbe::Kind::Video);
            Measured m{file, info.duration, fileLength(info), headerContradicted(info)};
            byMinute[CameraLabels::minuteKeyOfFile(file)].push_back(m);
            all.push_back(m);
        }
    }
    MinuteLengths result;
    std::set<QString> shortFiles;
    for (const auto &[key, files] : byMinute) {
        std::vector<MediaTime> lengths;
        for (const Measured &m : files)
            if (m.length)
                lengths.push_back(*m.length);
        if (lengths.empty())
            continue; // no file of the minute could be measured: the minute has no length
        std::sort(lengths.begin(), lengths.end(),
                  [](const MediaTime &a, const MediaTime &b) { return MediaTime::compare(a, b) < 0; });
        // The typical length: the one most cameras agree with (the shorter on a tie), so a
        // damaged file cannot pull it down. The minute lasts as long as the shortest file that
        // agrees with it (cameras differ by a frame or so); a file shorter than that by more is
        // left out and has its own shortfall.
        double typical = lengths.front().seconds();
        size_t agreeing = 0;
        for (const MediaTime &candidate : lengths) {
            const double c = candidate.seconds();
            const double reach = minuteAgreementSeconds(c);
            const size_t n =
                size_t(std::count_if(lengths.begin(), lengths.end(), [&](const MediaTime &other) {
                    return std::abs(other.seconds() - c) <= reach;
                }));
            if (n > agreeing) {
                agreeing = n;
                typical = c;
            }
        }
        const double tolerance = minuteAgreementSeconds(typical);
        std::optional<MediaTime> shortest;
        for (const Measured &m : files) {
            if (!m.length)
                continue;
            if (m.length->seconds() < typical - tolerance) {
                shortFiles.insert(m.path);
                continue;
            }
            if (!shortest || MediaTime::compare(*m.length, *shortest) < 0)
                shortest = *m.length;
        }
        result.durations.emplace(key, *shortest);
    }
    for (const Measured &m : all) {
        const bool isShort = shortFiles.count(m.path) > 0;
        if (!m.contradicted && !isShort)
            continue;
        OddLength odd;
        odd.path = m.path;
        odd.header = m.header;
        odd.length = m.length.value_or(MediaTime::invalid());
        const auto minute = result.durations.find(CameraLabels::minuteKeyOfFile(m.path));
        if (minute != result.durations.end())
            odd.minute = minute->second;
        odd.headerContradicted = m.contradicted;
        odd.shorterThanMinute = isShort;
        result.oddFiles.push_back(odd);
    }
    return result;
}

MinuteDurations CameraSources::minuteDurations() const
{
    return minuteLengths().durations;
}

double CameraSources::footageSeconds(const MinuteDurations &durations)
{
    double seconds = 0;
    for (const auto &[key, duration] : durations)
        if (duration.isNumeric() && duration > MediaTime::zero())
            seconds += duration.seconds();
    return seconds;
}

std::vector<double> CameraSources::minuteBoundarySourceTimes(const MinuteDurations &durations) const
{
    std::vector<double> boundaries;
    if (availableMinuteKeys.size() < 2)
        return boundaries;
    double sum = 0;
    for (qsizetype i = 0; i + 1 < availableMinuteKeys.size(); ++i) {
        const auto it = durations.find(availableMinuteKeys.at(i));
        const double seconds = it == durations.end() ? 0.0 : it->second.seconds();
        sum += std::isfinite(seconds) ? seconds : 0.0;
        boundaries.push_back(sum);
    }
    return boundaries;
}

double CameraSources::firstClipFrontTrim(const MinuteDurations &durations) const
{
    if (availableMinuteKeys.isEmpty() || !front)
        return 0;
    const auto it = durations.find(availableMinuteKeys.first());
    if (it == durations.end())
        return 0;
    const std::optional<MediaTime> frontLength =
        fileLength(MediaProbe::probe(*front, MediaProbe::Kind::Video));
    if (!frontLength)
        return 0;
    const double trim = frontLength->seconds() - it->second.seconds();
    return std::isfinite(trim) && trim >= 0 ? trim : 0;
}

std::shared_ptr<const CompositionLayout>
CameraSources::makePlayerItem(const std::vector<PaddedEntry> &camera,
                              const std::optional<MinuteDurations> &minuteDurations, double fromSeconds,
                              double toSeconds)
{
    // The bounds are compared in seconds, which may round a time by a hair: a minute within a
    // second of the span is placed too (its frames outside the span are a caller's to leave).
    constexpr double kSlackSeconds = 1.0;
    MinuteComposer composer(minuteDurations ? &*minuteDurations : nullptr, Purpose::Player);
    size_t i = 0;
    for (; i < camera.size(); ++i) {
        const std::optional<MediaTime> length = composer.minuteLength(camera[i]);
        if (!length || (composer.cursor() + *length).seconds() > fromSeconds - kSlackSeconds)
            break;
        composer.skip(camera[i], *length);
    }
    for (; i < camera.size() && composer.cursor().seconds() < toSeconds + kSlackSeconds; ++i)
        composer.append(camera, i);
    return composer.build();
}

std::shared_ptr<const CompositionLayout>
CameraSources::makeProvisionalPlayerItem(const std::vector<PaddedEntry> &camera,
                                         const MinuteDurations &minuteDurations, int measuredMinutes)
{
    return compose(camera, &minuteDurations, Purpose::Player, size_t(std::max(measuredMinutes, 0)));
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
        const std::optional<MediaTime> length =
            fileLength(MediaProbe::probe(*entry.url, MediaProbe::Kind::Video));
        if (!length || length->isZero())
            return fallback;
        // A file shorter than its minute is followed by an empty range for the rest.
        sum = sum + (minuteKnown ? *minute : *length);
    }
    return sum.isZero() ? fallback : sum;
}
