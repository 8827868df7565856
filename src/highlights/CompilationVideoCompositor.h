#pragma once

#include "highlights/CompilationCompositionInstruction.h"

#include <QImage>
#include <QMutex>
#include <QRectF>
#include <QSize>

#include <map>
#include <memory>
#include <optional>

class BgraFramePool;

// Draws every frame of a highlight reel, for the preview and the export: the picture of the
// instruction's mode (one track, a dissolve of two, or a dip through a colour), graded with the
// clip's LUT, plates blurred, overlays burned in (ReelBurnInStage), faded as the transition asks.
//
// Source frames are BGRA pictures (ARGB32_Premultiplied or RGB32) of any size; each is fitted
// into the render size (centred, letter-boxed) unless it is within a pixel of it. A track
// without a frame in a request ("no frame", not a black frame) shows the last frame that track
// delivered, or black before it ever delivered one.
//
// Output pictures come from a pool of `poolCapacity` BGRA pictures of the render size; one
// that cannot be had fails the request with "Export failed". A frame with nothing to draw (one
// track whose picture fills the render size, no grade, plates or burn-in) is that very picture,
// shared, not a copy: callers only read output pictures (a write would detach it, as QImage
// does). The stages of a dissolve work in pooled pictures too. render() may be called from
// several threads; the last-frame cache is guarded by its own lock. Stages inside a frame run
// row-parallel on the global thread pool.
class CompilationVideoCompositor
{
  public:
    explicit CompilationVideoCompositor(QSize renderSize, int poolCapacity = 6);
    ~CompilationVideoCompositor();

    struct Request {
        double time = 0; // composition seconds
        std::shared_ptr<const CompilationCompositionInstruction> instruction;
        // Frames delivered for this request, by track id. A missing entry is "no frame".
        std::map<int32_t, QImage> sourceFrames;
    };

    // The composed frame, or a null image with *error set to "Export failed".
    QImage render(const Request &request, QString *error = nullptr);

    QSize renderSize() const { return m_size; }

    // Whether the instruction draws nothing on its one track's picture (no grade, plates,
    // burn-in or transition): a picture that fills the frame then goes out as it came.
    static bool drawsNothing(const CompilationCompositionInstruction &instruction);
    // Whether a cross dissolve is all the instruction draws (no grade, plates or burn-in on
    // either side): two pictures that fill the frame then make it by their mix alone.
    static bool onlyDissolves(const CompilationCompositionInstruction &instruction);

    // Where a w × h picture lands in W × H: unchanged within one pixel (or for an empty
    // picture), else scaled by min(W / w, H / h) and centred.
    static QRectF fitRect(QSizeF source, QSize target);
    // The pixel rectangles of the plates at clip time `clipTime` in a W × H frame (top-left
    // origin), each with its shape, and the blur sigma they call for: the event export's
    // areas (PlateBlur) over the clip's picture where it lands in the frame. `source` is the
    // size of the frame delivered for the clip: it is fitted into W × H (fitRect) and gives the
    // aspect, so a plate lies over the same part of the picture as in the viewer and the event
    // export, also when a picture of another aspect is letter- or pillarboxed. An empty
    // `source` stands for a picture that fills the frame.
    struct PlateArea {
        QRectF rect;
        bool ellipse = false;
    };
    static std::vector<PlateArea> plateAreas(const std::vector<PlateTrack> &plates, double clipTime,
                                             QSize size, QSizeF source = {});
    static double blurSigma(const std::vector<PlateArea> &areas);
    // Grades and blurs one picture in place (the LUT stage and the plate stage); `source` as
    // for plateAreas. The LUT and the blur read and write only the fitted picture, never the bars.
    static void gradeAndBlur(QImage &picture, const ColorCube *cube, float intensity,
                             const std::vector<PlateTrack> &plates, double clipTime, QSizeF source = {});

  private:
    // The frame to use for a track: the delivered one (remembered), else the remembered one.
    QImage sourceFor(int32_t track, const Request &request);
    // Draws `source` fitted into `target` (black around it when it does not cover it).
    static void drawFitted(QImage &target, const QImage &source);
    QImage fitted(const QImage &source) const;
    // A picture of the render size for a stage's own use: a pooled one while the pool has one.
    QImage scratch() const;

    QSize m_size;
    std::unique_ptr<BgraFramePool> m_pool;
    QMutex m_cacheLock;                         // guards m_lastFrameCache
    std::map<int32_t, QImage> m_lastFrameCache; // track id -> last delivered frame
};
