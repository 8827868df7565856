#pragma once

#include <QLoggingCategory>
#include <QString>

// FFmpeg's own messages ("vp.ffmpeg"): warnings and errors that the libraries print about the
// files they read. They never go raw to the terminal: install() routes them into Qt's logging,
// warnings and errors as qCWarning, panics as qCCritical, everything quieter dropped. The
// category shows warnings only when asked for (QT_LOGGING_RULES="vp.ffmpeg.warning=true"):
// broken and half-written camera files are common, and the program reports them itself.
Q_DECLARE_LOGGING_CATEGORY(lcFFmpeg)

namespace FFmpegLog
{
// Installs the route; idempotent and thread-safe. Every safe open of a media file calls it, so
// programs need not, but a program that uses FFmpeg otherwise calls it first thing.
void install();

// FFmpeg's English text for an error code (av_strerror), for the messages the program reports.
QString errorText(int code);
} // namespace FFmpegLog
