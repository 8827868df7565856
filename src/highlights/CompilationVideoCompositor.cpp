#include "highlights/CompilationVideoCompositor.h"

#include "platform/imaging/ColorCube.h"
#include "platform/imaging/Dissolve.h"
#include "platform/imaging/MaskedBlur.h"
#include "platform/media/BgraFramePool.h"

#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr QImage::Format kFormat = QImage::Format_ARGB32_Premultiplied;

// into = into × (1 − amount) + colour × amount.
void mixTowardsColour(QImage &picture, const QColor &colour, double amount)
{
    if (!(amount > 0))
        return;
    QPainter painter(&picture);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(std::min(1.0, amount));
    painter.fillRect(picture.rect(), colour);
}

bool sameSizeAndFormat(const QImage &a, const QImage &b)
{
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
    if (w <= 0 || h <= 0 || (std::abs(w - W) <= 1 && std::abs(h - H) <= 1))
        return {0, 0, w, h};
    const double s = std::min(W / w, H / h);
    return {(W - w * s) / 2, (H - h * s) / 2, w * s, h * s};
}

void CompilationVideoCompositor::drawFitted(QImage &target, const QImage &source)
{
    if (sameSizeAndFormat(target, source)) {
        std::memcpy(target.bits(), source.constBits(), size_t(source.sizeInBytes()));
        return;
    }
    // The fitted rectangle is in the picture's own y-up space; its mirror in y is itself,
    // because it is centred.
    const QRectF rect = fitRect(source.size(), target.size());
    QPainter painter(&target);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(target.rect(), Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, source);
}

QImage CompilationVideoCompositor::fitted(const QImage &source) const
{
    if (source.size() == m_size && source.format() == kFormat)
        return source;
    QImage picture(m_size, kFormat);
    drawFitted(picture, source);
    return picture;
}

QImage CompilationVideoCompositor::sourceFor(int32_t track, const Request &request)
{
    QMutexLocker locked(&m_cacheLock);
    auto it = request.sourceFrames.find(track);
    if (it != request.sourceFrames.end() && !it->second.isNull()) {
        m_lastFrameCache[track] = it->second;
        return it->second;
    }
    auto cached = m_lastFrameCache.find(track);
    return cached == m_lastFrameCache.end() ? QImage() : cached->second;
}

std::vector<CompilationVideoCompositor::PlateArea>
CompilationVideoCompositor::plateAreas(const std::vector<PlateTrack> &plates, double clipTime, QSize size)
{
    std::vector<PlateArea> areas;
    const double W = size.width();
    const double H = size.height();
    if (W <= 0 || H <= 0)
        return areas;
    const double a = W / H;
    const double wide = 1.7777777777777777;
    const double z = std::max(a, wide) / std::min(a, wide);
    const double o = (z - 1) / 2;
    const MediaTime m = MediaTime::fromSeconds(clipTime, 600);
    for (const PlateTrack &track : plates) {
        const std::optional<QRectF> r = track.rect(m);
        if (!r)
            continue;
        const double x = z * r->x() - o;
        const double y = z * r->y() - o;
        const double w = z * r->width();
        const double h = z * r->height();
        // Normalised y counts from the bottom of the frame; pictures here count from the top.
        const double px = (x - 0.05 * w) * W;
        const double py = (y - 0.05 * h) * H;
        const double pw = 1.1 * w * W;
        const double ph = 1.1 * h * H;
        areas.push_back({QRectF(px, H - py - ph, pw, ph), track.shape == BlurShape::ellipse});
    }
    return areas;
}

double CompilationVideoCompositor::blurSigma(const std::vector<PlateArea> &areas)
{
    double widest = 0;
    for (const PlateArea &area : areas)
        widest = std::max(widest, area.rect.width());
    return std::clamp(0.12 * widest, 6.0, 16.0);
}

void CompilationVideoCompositor::gradeAndBlur(QImage &picture, const ColorCube *cube, float intensity,
                                              const std::vector<PlateTrack> &plates, double clipTime)
{
    if (cube)
        cube->apply(picture, intensity);
    if (plates.empty())
        return;
    const std::vector<PlateArea> areas = plateAreas(plates, clipTime, picture.size());
    if (areas.empty())
        return;
    QImage mask(picture.size(), QImage::Format_Grayscale8);
    if (mask.isNull())
        return;
    mask.fill(0);
    std::vector<QRect> regions;
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        for (const PlateArea &area : areas) {
            QPainterPath path;
            path.setFillRule(Qt::WindingFill);
            if (area.ellipse) {
                path.addEllipse(area.rect);
            } else {
                const double radius = 0.2 * std::min(area.rect.width(), area.rect.height());
                path.addRoundedRect(area.rect, radius, radius);
            }
            painter.drawPath(path);
            regions.push_back(area.rect.toAlignedRect().adjusted(-1, -1, 1, 1).intersected(picture.rect()));
        }
    }
    const double sigma = blurSigma(areas);
    // Plates far apart blur separately (and side by side): the blur then never walks the frame
    // between them. Plates whose reach overlaps blur together, so no pass reads what another
    // pass has already written.
    const int reach = int(std::ceil(sigma * 3.0)) + 1;
    bool apart = true;
    for (size_t i = 0; i < regions.size() && apart; ++i)
        for (size_t j = i + 1; j < regions.size() && apart; ++j)
            apart = !regions[i].adjusted(-2 * reach, -2 * reach, 2 * reach, 2 * reach).intersects(regions[j]);
    if (apart) {
        QtConcurrent::blockingMap(
            regions, [&](const QRect &region) { MaskedBlur::apply(picture, mask, region, sigma); });
    } else {
        QRect bounds;
        for (const QRect &region : regions)
            bounds = bounds.united(region);
        MaskedBlur::apply(picture, mask, bounds, sigma);
    }
}

QImage CompilationVideoCompositor::render(const Request &request, QString *error)
{
    using Mode = CompilationCompositionInstruction::Mode;
    const auto fail = [&]() {
        if (error)
            *error = QStringLiteral("Export failed");
        return QImage();
    };
    const CompilationCompositionInstruction *instruction = request.instruction.get();
    if (!instruction)
        return fail();
    QImage picture = m_pool->acquire();
    if (picture.isNull())
        return fail();
    const double t = request.time;
    const float p = instruction->progress(t);
    const double clipTime = t - instruction->burnIn.plateCompStart;
    const ColorCube *cube =
        instruction->lut && !instruction->lut->cubeData.isEmpty() ? instruction->cube.get() : nullptr;

    // Picture, LUT and plate stages.
    if (instruction->mode.kind == Mode::crossDissolve) {
        const QImage out = sourceFor(instruction->mode.track, request);
        const QImage in = sourceFor(instruction->mode.inTrack, request);
        if (!out.isNull()) {
            drawFitted(picture, out);
            gradeAndBlur(picture, instruction->outgoingCube.get(), instruction->outgoingLutIntensity,
                         instruction->outgoingPlates, t - instruction->outgoingPlateCompStart);
        }
        if (!in.isNull() && out.isNull()) {
            drawFitted(picture, in);
            gradeAndBlur(picture, cube, instruction->lutIntensity, instruction->plates, clipTime);
        } else if (!in.isNull()) {
            QImage incoming(m_size, kFormat);
            drawFitted(incoming, in);
            gradeAndBlur(incoming, cube, instruction->lutIntensity, instruction->plates, clipTime);
            Dissolve::blend(picture, incoming, p);
        }
        if (out.isNull() && in.isNull())
            picture.fill(Qt::black);
    } else {
        const QImage source = sourceFor(instruction->mode.track, request);
        if (source.isNull())
            picture.fill(Qt::black);
        else
            drawFitted(picture, source);
        gradeAndBlur(picture, cube, instruction->lutIntensity, instruction->plates, clipTime);
    }

    // Burn-in, then the transition's own fade.
    switch (instruction->mode.kind) {
    case Mode::passthrough:
        ReelBurnInStage::apply(picture, t, instruction->burnIn);
        break;
    case Mode::crossDissolve:
        if (p < 0.999f) {
            // The incoming clip's overlays fade in with its picture.
            const QImage base = picture.copy();
            ReelBurnInStage::apply(picture, t, instruction->burnIn);
            Dissolve::blend(picture, base, 1.0 - p);
        } else {
            ReelBurnInStage::apply(picture, t, instruction->burnIn);
        }
        break;
    case Mode::dipFadeOut:
        ReelBurnInStage::apply(picture, t, instruction->burnIn);
        mixTowardsColour(picture, instruction->mode.colour, p);
        break;
    case Mode::dipFadeIn:
        ReelBurnInStage::apply(picture, t, instruction->burnIn);
        mixTowardsColour(picture, instruction->mode.colour, 1.0 - p);
        break;
    }
    return picture;
}
