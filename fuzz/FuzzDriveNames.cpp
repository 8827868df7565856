// The names read from a drive: event folder names (their start time) and camera file names (the
// minute and camera they belong to). Any name gives either nothing or a reading that agrees with
// the name itself.

#include "FuzzTarget.h"

#include "model/CameraLabels.h"
#include "model/CameraSources.h"
#include "model/ClipModel.h"

#include <QTimeZone>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // File names are bytes on Linux: read them as the program does.
    const QString name = QFile::decodeName(fuzz::bytes(data, size));

    if (const std::optional<QDateTime> start = ClipModel::parseFolderDate(name, QTimeZone::utc())) {
        fuzz::check(start->isValid(), "a folder's start time is a real time");
        // Written back in the folder form, the time reads as itself.
        const QString again = start->toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
        fuzz::check(ClipModel::parseFolderDate(again, QTimeZone::utc()) == start,
                    "the reading is the name's time");
    }
    // A zone with clock changes: skipped and doubled wall times.
    if (const auto start = ClipModel::parseFolderDate(name, QTimeZone(QByteArrayLiteral("Europe/Oslo"))))
        fuzz::check(start->isValid(), "a folder's start time is a real time");

    const QString base = CameraLabels::baseName(name);
    const QString extension = CameraLabels::pathExtension(name);
    fuzz::check(base.size() <= name.size() && extension.size() <= name.size(),
                "parts of a name are within it");
    if (!extension.isEmpty())
        fuzz::check(name.endsWith(QLatin1Char('.') + extension), "the extension ends the name");
    const QString minute = CameraLabels::minuteKey(base);
    fuzz::check(minute.isEmpty() || base.startsWith(minute), "the minute starts the name");
    const QString camera = CameraLabels::cameraName(base);
    fuzz::check(camera.isEmpty() || base.toLower().endsWith(camera), "the camera ends the name");
    const QString label = CameraLabels::labelForCameraName(camera);
    fuzz::check(label.isEmpty() || CameraLabels::cameraNameForLabel(label) == camera,
                "labels and names agree");
    fuzz::check(CameraLabels::minuteKeyOfFile(name) == CameraLabels::minuteKey(base), "both rules agree");
    CameraSources::hasMinuteFileExtension(name);
    return 0;
}
