/*
 * Applies the closing stages to one worker's export pictures: grade and plate blur per camera,
 * overlays per frame, then conversion into the encoder's frame; the grade, overlay layers and
 * scaler are made on first use and kept.
 */
#include "viewer/export/ExportPictureStages.h"

#include "platform/imaging/ColorCube.h"
#include "viewer/export/ExportColorGrade.h"
#include "viewer/export/ExportOverlayLayers.h"
#include "viewer/export/PlateBlur.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

ExportPictureStages::ExportPictureStages(Settings settings) : m_settings(std::move(settings)) {}

ExportPictureStages::~ExportPictureStages() = default;

bool ExportPictureStages::blursPlates() const
{
    return m_settings.blurLicensePlates && m_settings.plateTracks && !m_settings.plateTracks->empty();
}

void ExportPictureStages::grade(QImage &camera)
{
    if (!m_settings.lut)
        return;
    // Built at the first graded picture and reused for every later one.
    if (!m_grade)
        m_grade = std::make_unique<ExportColorGrade>(m_settings.lut);
    m_grade->apply(camera);
}

void ExportPictureStages::blurPlates(QImage &camera, const QString &cameraLabel, QSizeF markedSize,
                                     const MediaTime &outTime)
{
    if (!blursPlates())
        return;
    PlateBlur::blurPlates(camera, cameraLabel, markedSize, *m_settings.plateTracks,
                          outTime.seconds() + m_settings.editTimeOfOutputZero);
}

void ExportPictureStages::drawOverlays(QImage &frame, double outSeconds, const SmoothedG &before)
{
    if (!m_settings.makeOverlays)
        return;
    // The flag, not an empty vector, marks the factory as run, so one returning no layers is not
    // called again each frame.
    if (!m_overlaysMade) {
        m_overlays = m_settings.makeOverlays();
        m_overlaysMade = true;
    }
    for (const std::unique_ptr<ExportOverlayLayers> &overlays : m_overlays)
        overlays->draw(frame, outSeconds, before);
}

bool ExportPictureStages::toPlanar(const QImage &frame, AVFrame *out)
{
    // The old context goes into sws_getCachedContext, which reuses it when sizes and formats match
    // and otherwise frees it and makes a new one.
    m_toPlanar.reset(sws_getCachedContext(
        m_toPlanar.release(), frame.width(), frame.height(), AV_PIX_FMT_BGRA, out->width, out->height,
        AVPixelFormat(out->format), SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!m_toPlanar)
        return false;
    const uint8_t *planes[1] = {frame.constBits()};
    const int strides[1] = {int(frame.bytesPerLine())};
    sws_scale(m_toPlanar.get(), planes, strides, 0, frame.height(), out->data, out->linesize);
    return true;
}
