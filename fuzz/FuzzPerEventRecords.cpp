// The per-event records of the settings file (edit segments, In and Out points, plate tracks, LUT
// state, the trash's undo snapshot), read by their stores as the viewer reads them: any document
// gives records or nothing, the same each time, and In and Out points an export holds to its
// timeline.

#include "FuzzTarget.h"

#include "model/EditSegmentStore.h"
#include "model/EventSidecarStore.h"
#include "model/InOutPointStore.h"
#include "model/LUTEventStore.h"
#include "model/PerEventDictionary.h"
#include "model/PlateTrackStore.h"
#include "model/TrashUndoStore.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"
#include "viewer/export/EventExport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir(QFileInfo::exists(QStringLiteral("/dev/shm"))
                                 ? QStringLiteral("/dev/shm/vp-fuzz-XXXXXX")
                                 : QString());
    const QString path = dir.filePath(QStringLiteral("UserDefaults.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const std::optional<Json> document = json::parse(fuzz::bytes(data, size));
    if (!document || !document->is_object())
        return 0;
    UserDefaults defaults(path);
    EventSidecarStore sidecar;
    const EditSegmentStore segments(defaults, sidecar);
    const InOutPointStore points(defaults, sidecar);
    const PlateTrackStore plates(defaults, sidecar);
    const LUTEventStore luts(defaults, sidecar);
    const TrashUndoStore trash(defaults);

    // Every folder some per-event dictionary of the document names (the first few of each);
    // folders that do not exist, so only the settings file answers.
    QStringList folders;
    for (const char *key :
         {EditSegmentStore::defaultsKey, InOutPointStore::defaultsKey, PlateTrackStore::defaultsKey,
          LUTEventStore::defaultsKey, TrashUndoStore::defaultsKey}) {
        const auto dictionary = document->find(key);
        if (dictionary == document->end() || !dictionary->is_object())
            continue;
        int n = 0;
        for (const auto &entry : dictionary->items()) {
            const QString folder = QString::fromStdString(entry.key());
            if (n++ == 8)
                break;
            if (folder.startsWith(QLatin1Char('/')) && PerEventDictionary::eventKey(folder) == folder &&
                !QFileInfo::exists(folder) && !folders.contains(folder))
                folders << folder;
        }
    }
    for (const QString &folder : folders) {
        const auto edit = segments.load(folder);
        fuzz::check(edit == segments.load(folder), "segments read the same each time");
        if (const auto stored = points.load(folder)) {
            // Whatever the points hold (a time of timescale 0 is no time), an export of a minute
            // of timeline covers a range within it.
            const MediaTime minute(60, 1);
            const auto [start, end] = exportRange(stored->inPoint, stored->outPoint, minute);
            fuzz::check(start.isNumeric() && end.isNumeric(), "the range is made of times");
            fuzz::check(start >= MediaTime::zero() && end <= minute, "the range lies on the timeline");
        }
        if (const auto tracks = plates.load(folder))
            for (const PlateTrack &track : *tracks)
                track.rect(MediaTime(1, 1));
        luts.load(folder);
        trash.load(folder);
    }
    return 0;
}
