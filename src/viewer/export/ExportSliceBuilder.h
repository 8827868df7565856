#pragma once

#include "model/EditSegment.h"
#include "platform/MediaTime.h"
#include "viewer/ExportError.h"
#include "viewer/export/CameraFileMap.h"
#include "viewer/export/ExportSlice.h"

#include <QStringList>

#include <functional>
#include <map>
#include <variant>
#include <vector>

// Cuts an edit into the slices of an event export: walks the edit segments along the edit
// timeline, keeps the part inside [rangeStart, rangeEnd), and splits each kept part at the
// minute files of its camera. Pure: the files are known only through the camera file maps and
// the track lookup.
struct ExportSliceBuilder {
    struct Tracks {
        bool hasVideo = false;
        bool hasAudio = false;
    };
    // The tracks of a file, or an error text when they cannot be read.
    using TracksOf = std::function<std::variant<Tracks, QString>(const QString &path)>;

    std::vector<EditSegment> segments;
    MediaTime sourceDuration = MediaTime::zero();
    MediaTime rangeStart = MediaTime::zero();
    MediaTime rangeEnd = MediaTime::zero();
    bool rendering = false;
    std::map<QString, CameraFileMap> fileMaps; // by camera label; cameras without files absent
    TracksOf tracksOf;

    static constexpr double kLeadSeconds = 0.5;

    // The slices in output order, or exportFailed: "No video segments to export." when none
    // results (also for a range whose start is not before its end), or the text of a failed
    // track lookup. `unreadableFiles` receives, once each and in output order, the files that the
    // range would have shown but that could not be read (placeholders naming a file).
    std::variant<std::vector<ExportSlice>, ExportError> build(QStringList *unreadableFiles = nullptr) const;
};
