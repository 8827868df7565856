// The header probe of camera and audio files: whatever the bytes, the facts it reports agree
// with one another.

#include "FuzzTarget.h"

#include "platform/MediaProbe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::asFile(data, size, QStringLiteral("in.mp4"));
    for (const auto kind : {MediaProbe::Kind::Video, MediaProbe::Kind::Audio}) {
        // Clearing the cache before each probe means the audio probe reads the file afresh instead
        // of reusing what the video probe found.
        MediaProbe::clearCache();
        const MediaInfo info = MediaProbe::probe(path, kind);
        if (!info.opened) {
            // A file that fails to open must report no video and an invalid duration; the loop
            // then goes on to the next kind.
            fuzz::check(!info.hasVideo && !info.duration.isValid(), "nothing is known of a file not opened");
            continue;
        }
        // A length that is not numeric passes; only a numeric one must be at least zero.
        fuzz::check(!info.duration.isNumeric() || info.duration >= MediaTime::zero(), "no negative length");
        fuzz::check(!info.videoDuration.isNumeric() || info.videoDuration >= MediaTime::zero(),
                    "no negative track length");
        fuzz::check(info.hasVideo || !info.videoDuration.isValid(), "a track length needs a track");
        // Only 0, 90, 180 or 270 pass; for example -90 fails, because it is below zero even though
        // -90 % 90 is 0.
        fuzz::check(info.rotationDegrees % 90 == 0 && info.rotationDegrees >= 0 && info.rotationDegrees < 360,
                    "a quarter-turn rotation");
        fuzz::check(info.nominalFrameRate >= 0, "no negative frame rate");
    }
    return 0;
}
