#pragma once

#include "model/CompositionLayout.h"
#include "model/MinuteDurations.h"
#include "platform/MediaTime.h"

#include <QFileInfoList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

struct MediaInfo;

// Which file each of the six cameras recorded in each minute of one event, and the per-camera
// compositions built from them. Every camera's composition shares one source time line: minute
// i starts at the sum of the durations of the minutes before it, in every camera.
//
// Plain value type; files are absolute paths. Operations that read durations open the minute
// files (through MediaProbe's cache) and block the calling thread; none reports an error and
// all may run on any thread. Per-camera maps are keyed by the labels of CameraLabels::all().
struct CameraSources {
    // One minute of one camera: its file, or none when the camera has no file in that minute.
    struct PaddedEntry {
        std::optional<QString> url;
        QString minuteKey;
        friend bool operator==(const PaddedEntry &, const PaddedEntry &) = default;
    };

    // Each camera's first file (of the earliest minute in which it has one).
    std::optional<QString> front;
    std::optional<QString> rear;
    std::optional<QString> leftRepeater;
    std::optional<QString> rightRepeater;
    std::optional<QString> leftPillar;
    std::optional<QString> rightPillar;
    // Label -> that camera's files in minute order. Always holds all six labels.
    std::map<QString, QStringList> sequences;
    // Label -> one entry per key of availableMinuteKeys, in that order. Always holds all six
    // labels, all of the same length.
    std::map<QString, std::vector<PaddedEntry>> paddedSequences;
    // The distinct non-empty minute keys of the event's files, ascending.
    QStringList availableMinuteKeys;

    friend bool operator==(const CameraSources &, const CameraSources &) = default;

    // Lists the event folder's .mp4/.mov files (case-insensitive extension, hidden entries
    // skipped; sub-folders only when the top level holds none, up to 8 levels down and 1000
    // folders listed, so a folder that is no event, such as "/", is not walked whole) and assigns
    // them to cameras and minutes. An unreadable folder gives six empty lists and no minute keys.
    static CameraSources resolve(const QString &eventFolder);
    // The entries of one folder as resolve() reads them (visible entries, by name).
    using FolderLister = std::function<QFileInfoList(const QString &folder)>;
    static QFileInfoList listFolder(const QString &folder);
    // resolve() reading every folder through `lister` (listFolder() when empty).
    static CameraSources resolve(const QString &eventFolder, const FolderLister &lister);
    // Whether a file name ends in a camera file's extension: "mp4" or "mov", in any case.
    static bool hasMinuteFileExtension(const QString &name);

    // The first-file field of a label; none for an unknown label.
    std::optional<QString> firstFile(const QString &label) const;
    // The event cut to its first `count` minute keys (all of them when it has fewer), as
    // resolve() would list a folder holding only their files; reads nothing.
    CameraSources firstMinutes(int count) const;

    // A camera file whose own length the source time line does not follow as it stands.
    struct OddLength {
        QString path;
        MediaTime header = MediaTime::invalid(); // what the file's header says
        MediaTime length = MediaTime::invalid(); // what the file is used with (see fileLength)
        MediaTime minute = MediaTime::invalid(); // its minute's length
        bool headerContradicted = false;         // the header disagrees with the file's own samples
        bool shorterThanMinute = false;          // shorter than the other cameras' files of the minute
    };
    struct MinuteLengths {
        MinuteDurations durations;
        std::vector<OddLength> oddFiles; // in camera order, then minute order
    };

    // How long a camera file lasts on the source time line: its header's duration (the longest
    // track's), unless its video samples (the container's sample index) span more than half a
    // second and more than a tenth longer or shorter than the video track's header says, in which
    // case the header is taken for damaged and the samples' span counts. A sound track that runs
    // past the pictures is no damage. None when the file cannot be opened, has no video, or neither length is
    // known.
    static std::optional<MediaTime> fileLength(const MediaInfo &info);
    // Whether fileLength() had to set the header aside.
    static bool headerContradicted(const MediaInfo &info);

    // Minute key -> the minute's length: the length most of its cameras agree on. The typical
    // length is the fileLength() of the minute's camera files that most of them lie within
    // minuteAgreementSeconds() of (the shorter on a tie); the minute lasts as long as the shortest
    // file not shorter than it by more than that. A file shorter than that
    // (one damaged or cut file) is left out, so it cannot shorten the minute for every camera; it
    // is listed in oddFiles (shorterThanMinute), together with every file whose header was set
    // aside. A minute none of whose files has a length is left out, so every value is a number.
    // Reads every file's header (cached); `cancel`, read before each file, ends the work early
    // with an empty result.
    MinuteLengths minuteLengths(const std::atomic<bool> *cancel = nullptr) const;
    // minuteLengths().durations. Reads every file's header: a caller that needs the durations
    // more than once computes them once and hands them on (as the functions below take them).
    MinuteDurations minuteDurations() const;
    // The footage's length on the source time line, as the viewer's players lay it out: the
    // minutes' positive lengths added up, in seconds (0 without any).
    static double footageSeconds(const MinuteDurations &durations);
    // How much shorter than its minute's typical length a camera file may be and still agree.
    static double minuteAgreementSeconds(double typicalSeconds);
    // Seconds at which each minute after the first begins on the source time line (empty with
    // fewer than two minutes), for the event's minute durations. A minute without duration adds 0.
    std::vector<double> minuteBoundarySourceTimes(const MinuteDurations &durations) const;
    // Seconds by which the Front camera's first file is longer than the first minute of the
    // event's minute durations; never negative, 0 when either is unknown.
    double firstClipFrontTrim(const MinuteDurations &durations) const;

    // One camera's composition for the viewer's players, from that camera's paddedSequences
    // list. Each minute takes its minute duration: a file is cut at its end to it (the first
    // inserted file at its front, so the kept part ends where the file ends), a file shorter than
    // its minute is followed by an empty range for the rest, and a minute without a usable file
    // (none, unreadable, no video, not insertable) becomes an empty range of that duration when
    // it is known and positive. File lengths are fileLength(). Without minute durations every file is
    // inserted whole and missing minutes take no time. Never null.
    //
    // Given a span [fromSeconds, toSeconds) of the source time line, only the minutes that reach
    // into it (or come within a second of it) are laid out, at the same times: the minutes before
    // them are one empty range, those after them left out. Only those minutes' files are read
    // (and, for a span past the start, the camera's first readable file), as long as every minute
    // before the span has a numeric duration; a minute that has none is laid out from its file.
    static std::shared_ptr<const CompositionLayout>
    makePlayerItem(const std::vector<PaddedEntry> &camera,
                   const std::optional<MinuteDurations> &minuteDurations,
                   double fromSeconds = -std::numeric_limits<double>::infinity(),
                   double toSeconds = std::numeric_limits<double>::infinity());
    // makePlayerItem() for an event placed provisionally (MinutePlacement): the files of the
    // first `measuredMinutes` entries are placed as makePlayerItem() places them; every later
    // file, whose header is not read, is taken to fill its minute of `minuteDurations` (a minute
    // without a positive duration takes no time).
    static std::shared_ptr<const CompositionLayout>
    makeProvisionalPlayerItem(const std::vector<PaddedEntry> &camera, const MinuteDurations &minuteDurations,
                              int measuredMinutes);
    // The same composition for the angle picker; files of zero or unknown length are treated
    // as unusable. Never null.
    static std::shared_ptr<const CompositionLayout>
    makeAnglePickerItem(const std::vector<PaddedEntry> &camera, const MinuteDurations &minuteDurations);
    // The length of a camera's angle-picker composition. Falls back to 60 s per minute entry
    // (timescale 600) when a file's length is zero or unknown or when the sum is zero; zero at
    // timescale 600 for an unknown label.
    MediaTime composedDuration(const QString &camera, const MinuteDurations &minuteDurations) const;
};
