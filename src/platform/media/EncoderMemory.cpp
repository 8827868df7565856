#include "platform/media/EncoderMemory.h"

#include <algorithm>
#include <sys/prctl.h>

namespace
{
// Bytes per pixel of the picture, read from the resident size of exports at 1920 × 1440 with
// 4 and 8 frame threads. The fixed part is the lookahead's pictures (each with its
// quarter-size copies); a frame thread adds a picture in flight and a reconstructed one with
// three half-pel planes. Rounded up a little.
constexpr double kFixedBytesPerPixel = 64.5;
constexpr double kThreadBytesPerPixel = 9.0;
constexpr int kMostThreads = 16;          // x264's own cap for frame threads at this lookahead
constexpr int kMostLookaheadThreads = 16; // x264's own cap
} // namespace

int64_t EncoderMemory::bytesFor(QSize pictureSize, int frameThreads)
{
    const double pixels = double(std::max(0, pictureSize.width())) * std::max(0, pictureSize.height());
    return int64_t(pixels * (kFixedBytesPerPixel + kThreadBytesPerPixel * std::max(1, frameThreads)));
}

int EncoderMemory::frameThreadsWithin(QSize pictureSize, int64_t budgetBytes, int processors)
{
    int threads = std::clamp(std::max(1, processors) * 3 / 2, 1, kMostThreads);
    if (budgetBytes > 0)
        while (threads > 1 && bytesFor(pictureSize, threads) > budgetBytes)
            --threads;
    return threads;
}

int64_t EncoderMemory::budgetWithin(int64_t exportBytes, int64_t ownFixedBytes, double ownBytesPerPixel,
                                    QSize pictureSize)
{
    const double pixels = double(std::max(0, pictureSize.width())) * std::max(0, pictureSize.height());
    return std::max<int64_t>(1, exportBytes - ownFixedBytes - int64_t(pixels * ownBytesPerPixel));
}

int EncoderMemory::lookaheadThreadsFor(QSize pictureSize, int processors, int frameThreads)
{
    const int unbounded = frameThreadsWithin(pictureSize, 0, processors) / 3;
    const int wanted = std::max(unbounded, (std::max(1, frameThreads) + 1) / 2);
    return std::clamp(std::min(wanted, pictureSize.height() / 128), 1, kMostLookaheadThreads);
}

bool EncoderMemory::keepPicturesInSmallPages()
{
    return ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) == 0;
}

bool EncoderMemory::usePicturesInLargePages()
{
    return ::prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0) == 0;
}
