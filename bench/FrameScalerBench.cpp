// The picture a playing camera makes of each decoded frame: its planes shrunk to the tile, kept
// small, and converted to BGRA (FrameScaler's preview path), per frame, for the cameras' sizes in
// tiles of the sizes a window of six shows. The frames are many, so each is read from memory as
// a just-decoded frame is, not from the processor's cache.
#include "viewer/media/FrameScaler.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <random>
#include <vector>

namespace
{

constexpr int kFrames = 24; // about 50 MB of 1448 x 938 frames: more than the processor's caches

ffmpeg::FramePtr planarFrame(int width, int height)
{
    ffmpeg::FramePtr f(av_frame_alloc());
    f->width = width;
    f->height = height;
    f->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(f.get(), 64);
    return f;
}

// Camera-like samples: gradients and noise.
std::vector<ffmpeg::FramePtr> cameraFrames(int width, int height)
{
    std::mt19937 random(5);
    std::vector<ffmpeg::FramePtr> frames;
    for (int n = 0; n < kFrames; ++n) {
        ffmpeg::FramePtr f = planarFrame(width, height);
        for (int p = 0; p < 3; ++p) {
            const int w = p ? (width + 1) / 2 : width, h = p ? (height + 1) / 2 : height;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    f->data[p][y * f->linesize[p] + x] = uint8_t(x * 3 + y * 5 + n + int(random() % 24));
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

void pictureOfAPlayingCamera(benchmark::State &state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    const QSize tile(int(state.range(2)), int(state.range(3)));
    const auto frames = cameraFrames(width, height);
    FrameScaler scaler(8, FrameScaler::Shrink::preview);
    ffmpeg::FramePtr keep = planarFrame(tile.width(), tile.height());
    size_t n = 0;
    for (auto _ : state) {
        bool kept = false;
        QImage picture = scaler.scale(frames[n++ % frames.size()].get(), tile, keep.get(), &kept);
        benchmark::DoNotOptimize(picture.constBits());
        // A picture at the frame's own size keeps the decoded frame, not planes of its own.
        if (picture.isNull() || kept == (tile == QSize(width, height))) {
            state.SkipWithError("no picture, or not kept as it should be");
            break;
        }
    }
    state.SetLabel(std::to_string(width) + "x" + std::to_string(height) + " in " +
                   std::to_string(tile.width()) + "x" + std::to_string(tile.height()));
}

} // namespace

BENCHMARK(pictureOfAPlayingCamera)
    ->Args({1280, 960, 1280, 960}) // its own size: converted only
    ->Args({1280, 960, 640, 480}) // exactly half
    ->Args({1280, 960, 444, 332})
    ->Args({1280, 960, 960, 720}) // three quarters: bilinear alone
    ->Args({1448, 938, 640, 414}) // halved, then a little less
    ->Args({1448, 938, 514, 332})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
