/*
 * Composes each frame of a highlight reel from the frames delivered per track. render takes a
 * pooled picture and fits the source picture or pictures into it. It then grades the fitted area
 * with the LUT, blurs plate areas, burns in overlays and applies the transition's dissolve or dip.
 * sourceFor keeps the last delivered frame of each track under m_cacheLock, so a request without a
 * frame for a track reuses the earlier one. All geometry goes through fitRect, so the plate areas,
 * the grade area and the drawn picture line up with each other.
 */
#include "highlights/CompilationVideoCompositor.h"

#include "platform/imaging/ColorCube.h"
#include "platform/imaging/Dissolve.h"
#include "platform/media/BgraFramePool.h"
#include "viewer/export/PlateBlur.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// This is the only format that the pixel views and the pool's pictures are built in.
constexpr QImage::Format kFormat = QImage::Format_ARGB32_Premultiplied;

// into = into × (1 − amount) + colour × amount.
void mixTowardsColour(QImage &picture, const QColor &colour, double amount)
{
    // The negated test also returns early for NaN.
    if (!(amount > 0))
        return;
    QPainter painter(&picture);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Painting the colour over the picture at this opacity gives the linear mix, with the amount
    // capped at 1.
    painter.setOpacity(std::min(1.0, amount));
    painter.fillRect(picture.rect(), colour);
}

bool sameSizeAndFormat(const QImage &a, const QImage &b)
{
    // The raw copy is only valid when both the size and the stride match and the source is one of
    // the 32-bit layouts.
    return a.size() == b.size() && a.bytesPerLine() == b.bytesPerLine() &&
           (b.format() == kFormat || b.format() == QImage::Format_RGB32 ||
            b.format() == QImage::Format_ARGB32);
}
} // namespace

CompilationVideoCompositor::CompilationVideoCompositor(QSize renderSize, int poolCapacity)
    : m_size(renderSize), m_pool(std::make_unique<BgraFramePool>(renderSize, poolCapacity))
{
}

CompilationVideoCompositor::~CompilationVideoCompositor() = default;

QRectF CompilationVideoCompositor::fitRect(QSizeF source, QSize target)
{
    const double w = source.width();
    const double h = source.height();
    const double W = target.width();
    const double H = target.height();
    // A picture within one pixel of the target keeps its own size at the origin rather than being
    // rescaled.
    if (w <= 0 || h <= 0 || (std::abs(w - W) <= 1 && std::abs(h - H) <= 1))
        return {0, 0, w, h};
    // Uniform scale with centring. For example, 1280×960 into 1920×1080 gives s = min(1.5, 1.125)
    // = 1.125, a rect of 1440×1080 at x = 240, y = 0.
    const double s = std::min(W / w, H / h);
    return {(W - w * s) / 2, (H - h * s) / 2, w * s, h * s};
}

void CompilationVideoCompositor::drawFitted(QImage &target, const QImage &source)
{
    // When the byte layouts match, a plain memcpy replaces the painter.
    if (sameSizeAndFormat(target, source)) {
        std::memcpy(target.bits(), source.constBits(), size_t(source.sizeInBytes()));
        return;
    }
    // The fitted rectangle is in the picture's own y-up space; its mirror in y is itself,
    // because it is centred.
    const QRectF rect = fitRect(source.size(), target.size());
    QPainter painter(&target);
    // Source mode lets the black fill replace every pixel of the reused picture, alpha included.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(target.rect(), Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, source);
}

QImage CompilationVideoCompositor::fitted(const QImage &source) const
{
    // A picture already in the render size and format is returned shared, not redrawn.
    if (source.size() == m_size && source.format() == kFormat)
        return source;
    QImage picture(m_size, kFormat);
    drawFitted(picture, source);
    return picture;
}

QImage CompilationVideoCompositor::scratch() const
{
    QImage picture = m_pool->acquire();
    // An exhausted pool falls back to a freshly allocated picture.
    return picture.isNull() ? QImage(m_size, kFormat) : picture;
}

QImage CompilationVideoCompositor::sourceFor(int32_t track, const Request &request)
{
    QMutexLocker locked(&m_cacheLock);
    auto it = request.sourceFrames.find(track);
    // A null delivered image counts as no frame and does not overwrite the cached one.
    if (it != request.sourceFrames.end() && !it->second.isNull()) {
        m_lastFrameCache[track] = it->second;
        return it->second;
    }
    auto cached = m_lastFrameCache.find(track);
    return cached == m_lastFrameCache.end() ? QImage() : cached->second;
}

std::vector<CompilationVideoCompositor::PlateArea>
CompilationVideoCompositor::plateAreas(const std::vector<PlateTrack> &plates, double clipTime, QSize size,
                                       QSizeF source)
{
    std::vector<PlateArea> areas;
    if (size.isEmpty())
        return areas;
    // The rectangles belong to the clip's picture, not to the render: map them onto where
    // drawFitted puts it, with the picture's own aspect, as the viewer and the event export do.
    const bool fills = source.isEmpty();
    const QRectF picture = fills ? QRectF(QPointF(0, 0), QSizeF(size)) : fitRect(source, size);
    const QSizeF aspect = fills ? QSizeF(size) : source;
    // Clip time becomes a MediaTime on a timescale of 600 for PlateBlur.
    const MediaTime m = MediaTime::fromSeconds(clipTime, 600);
    for (const PlateTrack &track : plates)
        if (const std::optional<PlateBlur::Area> a = PlateBlur::area(track, m, picture, aspect))
            areas.push_back({a->rect, a->shape == BlurShape::ellipse});
    return areas;
}

double CompilationVideoCompositor::blurSigma(const std::vector<PlateArea> &areas)
{
    double widest = 0;
    for (const PlateArea &area : areas)
        widest = std::max(widest, area.rect.width());
    // The sigma is 0.12 of the widest area, clamped to 6…16. For example, a 100-wide area gives
    // 12, and a 20-wide area gives 6.
    return std::clamp(0.12 * widest, 6.0, 16.0);
}

void CompilationVideoCompositor::gradeAndBlur(QImage &picture, const ColorCube *cube, float intensity,
                                              const std::vector<PlateTrack> &plates, double clipTime,
                                              QSizeF source)
{
    if (!cube && plates.empty())
        return;
    // Grade and blur inside the fitted picture only: the black bars around a camera of another
    // shape stay black under any LUT, and the blur's edges clamp to the picture's own edge
    // pixels, as the event export's do.
    const QRect inside = source.isEmpty()
                             ? picture.rect()
                             : fitRect(source, picture.size()).toAlignedRect().intersected(picture.rect());
    // An empty fitted area leaves the picture untouched.
    if (inside.isEmpty())
        return;
    // The pixel views below assume the premultiplied 4-byte layout, so the picture is converted
    // first.
    if (picture.format() != kFormat)
        picture = picture.convertToFormat(kFormat);
    if (cube) {
        // The view shares the picture's bytes, starting at the fitted area's top-left corner and
        // keeping the full stride, so the LUT writes in place and never touches the bars.
        QImage view(picture.bits() + ptrdiff_t(inside.y()) * picture.bytesPerLine() +
                        ptrdiff_t(inside.x()) * 4,
                    inside.width(), inside.height(), picture.bytesPerLine(), kFormat);
        cube->apply(view, intensity);
    }
    if (plates.empty())
        return;
    std::vector<PlateBlur::Area> areas;
    // Plate rects are in frame space, so they are shifted by the area's top-left corner to match
    // the view's origin.
    for (const PlateArea &area : plateAreas(plates, clipTime, picture.size(), source))
        areas.push_back({area.rect.translated(-inside.topLeft()),
                         area.ellipse ? BlurShape::ellipse : BlurShape::rectangle});
    if (areas.empty())
        return;
    // A view of the picture's pixels (no copy): the blur writes straight into the frame.
    QImage view(picture.bits() + ptrdiff_t(inside.y()) * picture.bytesPerLine() + ptrdiff_t(inside.x()) * 4,
                inside.width(), inside.height(), picture.bytesPerLine(), kFormat);
    PlateBlur::blurAreas(view, areas);
}

bool CompilationVideoCompositor::drawsNothing(const CompilationCompositionInstruction &instruction)
{
    // A grade counts only under the same three conditions render uses to pick a cube.
    return instruction.mode.kind == CompilationCompositionInstruction::Mode::passthrough &&
           instruction.plates.empty() &&
           !(instruction.lut && !instruction.lut->cubeData.isEmpty() && instruction.cube) &&
           instruction.burnIn.drawsNothing();
}

bool CompilationVideoCompositor::onlyDissolves(const CompilationCompositionInstruction &instruction)
{
    return instruction.mode.kind == CompilationCompositionInstruction::Mode::crossDissolve &&
           instruction.plates.empty() && instruction.outgoingPlates.empty() && !instruction.outgoingCube &&
           !(instruction.lut && !instruction.lut->cubeData.isEmpty() && instruction.cube) &&
           instruction.burnIn.drawsNothing();
}

QImage CompilationVideoCompositor::render(const Request &request, QString *error)
{
    using Mode = CompilationCompositionInstruction::Mode;
    // Every failure path returns a null image and, when asked, sets the error text.
    const auto fail = [&]() {
        if (error)
            *error = QStringLiteral("Export failed");
        return QImage();
    };
    const CompilationCompositionInstruction *instruction = request.instruction.get();
    if (!instruction)
        return fail();
    // This shortcut applies only when the source already matches the render size and is 32-bit.
    // Otherwise the frame is composed normally.
    if (drawsNothing(*instruction)) {
        // Nothing to draw on a picture that already fills the frame: it goes out as it came.
        const QImage source = sourceFor(instruction->mode.track, request);
        if (source.size() == m_size && source.depth() == 32)
            return source;
    }
    // A null picture here means the pool is exhausted, and the request fails.
    QImage picture = m_pool->acquire();
    if (picture.isNull())
        return fail();
    const double t = request.time;
    const float p = instruction->progress(t);
    // Plate tracks and burn-in are timed from the clip's plate composition start, not from
    // composition time.
    const double clipTime = t - instruction->burnIn.plateCompStart;
    const ColorCube *cube =
        instruction->lut && !instruction->lut->cubeData.isEmpty() ? instruction->cube.get() : nullptr;

    // Picture, LUT and plate stages.
    if (instruction->mode.kind == Mode::crossDissolve) {
        const QImage out = sourceFor(instruction->mode.track, request);
        const QImage in = sourceFor(instruction->mode.inTrack, request);
        // The outgoing picture is graded and blurred with its own clip's LUT, intensity, plates
        // and timing.
        if (!out.isNull()) {
            drawFitted(picture, out);
            gradeAndBlur(picture, instruction->outgoingCube.get(), instruction->outgoingLutIntensity,
                         instruction->outgoingPlates, t - instruction->outgoingPlateCompStart,
                         QSizeF(out.size()));
        }
        // With only the incoming frame available, it is drawn straight into the output picture
        // with no blend.
        if (!in.isNull() && out.isNull()) {
            drawFitted(picture, in);
            gradeAndBlur(picture, cube, instruction->lutIntensity, instruction->plates, clipTime,
                         QSizeF(in.size()));
        } else if (!in.isNull()) {
            // With both frames present, the incoming picture is built in a scratch picture and
            // then blended into the output by the progress p.
            QImage incoming = scratch();
            drawFitted(incoming, in);
            gradeAndBlur(incoming, cube, instruction->lutIntensity, instruction->plates, clipTime,
                         QSizeF(in.size()));
            Dissolve::blend(picture, incoming, p);
        }
        // With neither frame delivered or cached, the output is solid black.
        if (out.isNull() && in.isNull())
            picture.fill(Qt::black);
    } else {
        const QImage source = sourceFor(instruction->mode.track, request);
        if (source.isNull())
            picture.fill(Qt::black);
        else
            drawFitted(picture, source);
        // A null source has an empty size, so the grade and plates cover the whole black picture.
        gradeAndBlur(picture, cube, instruction->lutIntensity, instruction->plates, clipTime,
                     QSizeF(source.size()));
    }

    // Burn-in, then the transition's own fade.
    switch (instruction->mode.kind) {
    case Mode::passthrough:
        ReelBurnInStage::apply(picture, t, instruction->burnIn);
        break;
    case Mode::crossDissolve:
        // Near the end of the dissolve, or when there is nothing to burn in, the overlays go
        // straight on.
        if (p < 0.999f && !instruction->burnIn.drawsNothing()) {
            // The incoming clip's overlays fade in with its picture.
            QImage base = scratch();
            // The picture is copied before the burn-in, then blended back at 1 − p. The overlays
            // therefore carry only the weight p of the incoming picture.
            drawFitted(base, picture);
            ReelBurnInStage::apply(picture, t, instruction->burnIn);
            Dissolve::blend(picture, base, 1.0 - p);
        } else {
            ReelBurnInStage::apply(picture, t, instruction->burnIn);
        }
        break;
    case Mode::dipFadeOut:
        ReelBurnInStage::apply(picture, t, instruction->burnIn);
        // A fade-out mixes towards the dip colour by p, including the burned-in overlays.
        mixTowardsColour(picture, instruction->mode.colour, p);
        break;
    case Mode::dipFadeIn:
        ReelBurnInStage::apply(picture, t, instruction->burnIn);
        // A fade-in mixes by 1 − p, so the colour clears as progress runs to 1.
        mixTowardsColour(picture, instruction->mode.colour, 1.0 - p);
        break;
    }
    return picture;
}
