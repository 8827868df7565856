/*
 * Builds the status and warning lines an event export shows from counts, camera labels and plate
 * tracks. Each function works only on its arguments, and the count-with-names warnings give an
 * empty string when the count is zero or less, so the caller can skip the line.
 */
#include "viewer/export/ExportProgressText.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>

QString ExportProgressText::sliceFinished(int done, int total, const QString &cameraLabel,
                                          bool blurLicensePlates, const std::vector<PlateTrack> &plateTracks)
{
    // After the last slice, or when done overshoots total, the text turns to finalizing instead of
    // naming a clip.
    if (done >= total)
        return QStringLiteral("Finalizing…");
    // Names the clip that starts next, counted from one: done 2 of 5 gives "3 of 5…".
    const QString next = QStringLiteral("%1 of %2…").arg(done + 1).arg(total);
    if (blurLicensePlates && !plateTracks.empty()) {
        // Only tracks marked on the finished slice's camera count here.
        const auto c = std::count_if(plateTracks.begin(), plateTracks.end(),
                                     [&](const PlateTrack &t) { return t.cameraLabel == cameraLabel; });
        // Two tracks on "Front" read "Blurring 2 plates on Front — clip 3 of 5…"; the plural s
        // appears whenever the count is not one.
        const QString label = c > 0 ? QStringLiteral("Blurring %1 plate%2 on %3")
                                          .arg(c)
                                          .arg(c == 1 ? QString() : QStringLiteral("s"), cameraLabel)
                                    : QStringLiteral("Encoding %1 (no plates marked)").arg(cameraLabel);
        return label + QStringLiteral(" — clip ") + next;
    }
    return QStringLiteral("Encoding clip ") + next;
}

QString ExportProgressText::encodingStarted(bool blurLicensePlates,
                                            const std::vector<PlateTrack> &plateTracks)
{
    if (!blurLicensePlates || plateTracks.empty())
        return QStringLiteral("Encoding video…");
    // Keyframes are summed over every track whatever its camera, while n counts tracks: tracks of
    // 3 and 4 keyframes give "2 plates, 7 keyframes".
    size_t keyframes = 0;
    for (const PlateTrack &t : plateTracks)
        keyframes += t.keyframes.size();
    const size_t n = plateTracks.size();
    return QStringLiteral("Encoding video (blurring %1 plate%2, %3 keyframes)…")
        .arg(n)
        .arg(n == 1 ? QString() : QStringLiteral("s"))
        .arg(keyframes);
}

namespace
{
// Up to three names, then "…".
QString fewNames(const QStringList &names)
{
    // Fewer than three names are all listed; a fourth or later only adds the ellipsis.
    QString list = names.mid(0, 3).join(QStringLiteral(", "));
    if (names.size() > 3)
        list += QStringLiteral(", …");
    return list;
}

// "N of TOTAL WHAT: NAME, NAME"; empty for none.
QString someOf(int n, int total, const QString &what, const QStringList &names)
{
    if (n <= 0)
        return QString();
    return QStringLiteral("%1 of %2 %3: %4").arg(n).arg(total).arg(what, fewNames(names));
}
} // namespace

QString ExportProgressText::skippedClips(int skipped, int total, const QStringList &names)
{
    return someOf(skipped, total, QStringLiteral("clips could not be read"), names);
}

QString ExportProgressText::unreadableCameraFiles(int unreadable, int total, const QStringList &names)
{
    return someOf(unreadable, total, QStringLiteral("camera files could not be read, wholly or in part"),
                  names);
}

QString ExportProgressText::mosaicOutOfMemory(int width, int height)
{
    return QStringLiteral(
               "There was not enough memory for the mosaic's pictures at %1 × %2. Choose a smaller "
               "size, or close other programs, and export again.")
        .arg(width)
        .arg(height);
}

QString ExportProgressText::missingCameraPictures(int64_t missing, int64_t expected)
{
    if (missing <= 0)
        return QString();
    return QStringLiteral("%1 of %2 camera pictures in the range could not be read; their tiles show \"No "
                          "Footage\" there.")
        .arg(missing)
        .arg(expected);
}

namespace
{
QString exportSecondsText(const MediaTime &t)
{
    // Three significant digits: 4.9712 prints "4.97 s", a tiny header length "5.4e-05 s"; a
    // non-numeric time prints "none".
    return t.isNumeric() ? QString::number(t.seconds(), 'g', 3) + QStringLiteral(" s")
                         : QStringLiteral("none");
}
} // namespace

QString ExportProgressText::oddLength(const CameraSources::OddLength &odd)
{
    const QString name = QFileInfo(odd.path).fileName();
    QStringList parts;
    if (odd.headerContradicted)
        parts << QStringLiteral("%1: the length in its header (%2) does not match its pictures (%3); the "
                                "pictures' length is used.")
                     .arg(name, exportSecondsText(odd.header), exportSecondsText(odd.length));
    // The shortfall is minute minus length, e.g. 60 minus 4.97 prints "55 s"; if either is
    // non-numeric it reads "much".
    if (odd.shorterThanMinute)
        parts << QStringLiteral("%1 lasts %2, %3 less than the other cameras' %4 in its minute; the rest "
                                "of that minute has no pictures of this camera.")
                     .arg(name, exportSecondsText(odd.length),
                          odd.length.isNumeric() && odd.minute.isNumeric()
                              ? exportSecondsText(odd.minute - odd.length)
                              : QStringLiteral("much"),
                          exportSecondsText(odd.minute));
    // Both sentences may appear, joined by a space; with neither flag set the result is empty.
    return parts.join(QLatin1Char(' '));
}

QString ExportProgressText::undecodable(int damaged, int checked, const QStringList &names)
{
    if (damaged <= 0)
        return QString();
    QString list = names.mid(0, 3).join(QStringLiteral(", "));
    if (names.size() > 3)
        list += QStringLiteral(", …");
    return QStringLiteral(
               "%1 of %2 copied frames that were checked could not be decoded and may not play: %3")
        .arg(damaged)
        .arg(checked)
        .arg(list);
}

QString ExportProgressText::missingFrames(int missing, int expected)
{
    if (missing <= 0)
        return QString();
    return QStringLiteral("%1 of %2 frames in the range could not be read and are missing from the video.")
        .arg(missing)
        .arg(expected);
}
