#pragma once

#include "model/PlateTrack.h"
#include "platform/MediaTime.h"
#include "platform/media/FFmpegPtr.h"

#include <QImage>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class ColorCube;
class ExportColorGrade;
class ExportOverlayLayers;
struct AVFrame;
struct SmoothedG;

// The stages every rendered export picture ends with, the same for one camera's picture and for
// a mosaic, in this order: the colour grade and the plate blur over each camera's picture, the
// overlays over the whole frame, the conversion to the encoder's 4:2:0. A stage with nothing to do
// (no LUT, no plates to blur, no overlays) leaves the picture as it is.
//
// One per worker thread (each keeps its grade, overlay layers and scaler); not shared between
// threads. The plate tracks are borrowed: they outlive the stages.
class ExportPictureStages
{
  public:
    struct Settings {
        std::shared_ptr<const ColorCube> lut;
        bool blurLicensePlates = false;
        const std::vector<PlateTrack> *plateTracks = nullptr;
        double editTimeOfOutputZero = 0;
        // The overlay layers over the whole frame, made at the first frame that draws them;
        // empty: no overlays.
        std::function<std::vector<std::unique_ptr<ExportOverlayLayers>>()> makeOverlays;

        // The grade and blur of a pipeline's settings (ExportRenderPipeline's or
        // MosaicRenderPipeline's, which must outlive the stages), without overlays.
        template <typename PipelineSettings> static Settings of(const PipelineSettings &pipeline)
        {
            Settings stages;
            stages.lut = pipeline.lut;
            stages.blurLicensePlates = pipeline.blurLicensePlates;
            stages.plateTracks = &pipeline.plateTracks;
            stages.editTimeOfOutputZero = pipeline.editTimeOfOutputZero;
            return stages;
        }
    };

    explicit ExportPictureStages(Settings settings);
    ~ExportPictureStages();
    ExportPictureStages(const ExportPictureStages &) = delete;
    ExportPictureStages &operator=(const ExportPictureStages &) = delete;

    // Whether a picture must be drawn in BGRA for these stages at all.
    bool grades() const { return m_settings.lut != nullptr; }
    bool blursPlates() const;

    // Bakes the LUT into `camera`, a view of one camera's picture (black bars stay black).
    void grade(QImage &camera);
    // Blurs the plates of `cameraLabel` in `camera` at `outTime`; `markedSize` is the size of the
    // camera's own picture, over which the rectangles were marked.
    void blurPlates(QImage &camera, const QString &cameraLabel, QSizeF markedSize, const MediaTime &outTime);
    // Draws the overlays over the whole frame.
    void drawOverlays(QImage &frame, double outSeconds, const SmoothedG &before);
    // Converts `frame` (BGRA) into `out`, a writable picture whose size and pixel format the
    // encoder takes. False when no converter could be made for them.
    bool toPlanar(const QImage &frame, AVFrame *out);

  private:
    Settings m_settings;
    std::unique_ptr<ExportColorGrade> m_grade;
    std::vector<std::unique_ptr<ExportOverlayLayers>> m_overlays;
    bool m_overlaysMade = false;
    ffmpeg::SwsPtr m_toPlanar;
};
