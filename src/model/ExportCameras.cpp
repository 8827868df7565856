/*
 * Parses the command-line camera argument into an export mode and lists the fixed output sizes
 * offered for a mosaic. Camera names separated by commas become camera labels, and they keep the
 * order in which the user wrote them.
 */
#include "model/ExportCameras.h"

#include "model/CameraLabels.h"

namespace exportcameras
{
const std::vector<QSize> &offeredSizes()
{
    // Built once on first use; the returned reference stays valid for the rest of the program.
    static const std::vector<QSize> sizes{{1280, 720}, {1920, 1080}, {2560, 1440}, {3840, 2160}};
    return sizes;
}

// The three keywords match only exactly after trimming, and case counts; any other word is read as
// a list of cameras.
std::optional<ExportCameraMode> modeFromArgument(const QString &argument, QStringList *chosen)
{
    const QString word = argument.trimmed();
    if (word == QLatin1String("edited"))
        return ExportCameraMode::edited;
    if (word == QLatin1String("all"))
        return ExportCameraMode::all;
    if (word == QLatin1String("front-focus"))
        return ExportCameraMode::frontFocus;
    QStringList labels;
    for (const QString &part : word.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        QString label;
        for (const QString &known : CameraLabels::all())
            if (known.compare(name, Qt::CaseInsensitive) == 0)
                label = known;
        if (label.isEmpty())
            label = CameraLabels::labelForCameraName(name.toLower());
        // One unknown or repeated camera rejects the whole argument, so *chosen is written only on
        // success.
        if (label.isEmpty() || labels.contains(label))
            return std::nullopt;
        labels.append(label);
    }
    if (labels.isEmpty())
        return std::nullopt;
    if (chosen)
        *chosen = labels;
    return ExportCameraMode::chosen;
}
} // namespace exportcameras
