#pragma once

#include "platform/MediaTime.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QObject;

// Still frames of a video file: seeks near a time, decodes one frame, turns it as the file's
// display matrix says and scales it to fit a maximum size, keeping the picture's aspect ratio
// (never enlarging it).
//
// Files are opened with the media-input safety rules (regular files only, the "file" protocol
// only, the mov/mp4 demuxers only). The time is the file's presentation time from its start.
//
// Which frame: the one on screen at the requested time, or any earlier or later frame whose
// display interval reaches into [time - toleranceBefore, time + toleranceAfter]; the first such
// frame after the key frame at or before the time wins, so a tolerance of a second or two
// usually costs a single key-frame decode. Infinite tolerances take whatever frame the seek
// lands on. A time whose window holds no frame (past the end, say) fails.
//
// An instance keeps the file and the decoder open for several grabs; it is used by one thread
// at a time. The static helpers are thread-safe. Failures come back as an empty result with a
// short English reason; nothing throws.
class FrameGrabber
{
  public:
    struct Options {
        // Bound of the result in pixels, after rotation; a dimension <= 0 leaves that side free.
        QSize maximumSize;
        MediaTime toleranceBefore = MediaTime::zero();
        MediaTime toleranceAfter = MediaTime::zero();
        bool appliesPreferredTrackTransform = true; // honour the display rotation
        int decoderThreads = 1;                     // one frame at a time decodes fastest on one thread
    };

    struct Frame {
        QImage image;      // Format_RGB32, its size in pixels is the frame's size
        MediaTime time;    // presentation time of the decoded frame (timescale 600)
        MediaTime request; // the time asked for
    };

    // Options with both tolerances at positive infinity.
    static Options anyFrame(QSize maximumSize);
    // Options with both tolerances at `seconds` (timescale 600).
    static Options withTolerance(QSize maximumSize, double seconds);

    // Opens the first video stream of the file and its decoder. Null on failure (reason in
    // *error).
    static std::unique_ptr<FrameGrabber> open(const QString &path, QString *error = nullptr);
    ~FrameGrabber();
    FrameGrabber(const FrameGrabber &) = delete;
    FrameGrabber &operator=(const FrameGrabber &) = delete;

    // How long one grab may read and decode: a file that keeps it busy longer (a hostile one, a
    // failing drive) fails with "Timed out reading the media file.".
    static constexpr std::chrono::milliseconds kGrabDeadline{10000};

    // One frame at `time` (see above); nullopt on failure. Blocks on file access and decoding,
    // for kGrabDeadline at most (and one read).
    std::optional<Frame> copyImage(const MediaTime &time, const Options &options, QString *error = nullptr);

    QString path() const;
    // The picture's size as displayed (pixel aspect and rotation applied), before any scaling.
    QSize displaySize() const;
    int rotationDegrees() const; // clockwise: 0, 90, 180 or 270

    // Opens, grabs one frame and closes.
    static std::optional<Frame> grab(const QString &path, const MediaTime &time, const Options &options,
                                     QString *error = nullptr);

    // The size an image of `source` pixels gets when fitted into `maximum` (a side <= 0 is
    // free), keeping the aspect ratio and never enlarging; each side at least 1 pixel.
    static QSize fittedSize(QSize source, QSize maximum);

    // Grabs through the program's queue of still frames (AppPools::frameGrabs: low-priority
    // threads, newest request first, a few at a time) and calls `done` on the receiver's thread
    // if the receiver still lives. Results are not tagged: a caller that may move on before they
    // arrive compares its own generation.
    using Done = std::function<void(std::optional<Frame> frame, QString error)>;
    static void grabAsync(QObject *receiver, const QString &path, const MediaTime &time,
                          const Options &options, Done done);

  private:
    struct State;
    explicit FrameGrabber(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};
