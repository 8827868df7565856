/*
 * Routes FFmpeg's log output into the lcFFmpeg Qt category and turns FFmpeg error codes into text.
 * install() registers route() as FFmpeg's callback once. route() drops anything quieter than a
 * warning and asks the category before formatting anything. It then formats the line into a fixed
 * buffer and emits it as a warning, or as critical at fatal and panic levels.
 */
#include "platform/media/FFmpegLog.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cstdarg>
#include <mutex>

// With QtCriticalMsg as the default, only critical messages show unless a logging rule enables
// warnings.
Q_LOGGING_CATEGORY(lcFFmpeg, "vp.ffmpeg", QtCriticalMsg)

namespace
{

void route(void *context, int level, const char *format, va_list args)
{
    // FFmpeg's levels grow as messages get quieter, so everything numerically above AV_LOG_WARNING
    // (info, verbose, debug) is dropped here.
    if (level > AV_LOG_WARNING)
        return;
    // Formatting first lets the category filter stay cheap for the common, dropped case.
    const bool critical = level <= AV_LOG_FATAL;
    if (critical ? !lcFFmpeg().isCriticalEnabled() : !lcFFmpeg().isWarningEnabled())
        return;
    char line[1024];
    int printPrefix = 1;
    va_list copy;
    // Formatting reads through the va_list, so it is given a copy and args itself stays
    // unconsumed.
    va_copy(copy, args);
    av_log_format_line2(context, level, format, copy, line, sizeof line, &printPrefix);
    va_end(copy);
    // Trimming removes the newline FFmpeg messages end with; a message of only whitespace is not
    // logged.
    QString text = QString::fromUtf8(line).trimmed();
    if (text.isEmpty())
        return;
    if (critical)
        qCCritical(lcFFmpeg).noquote() << text;
    else
        qCWarning(lcFFmpeg).noquote() << text;
}

} // namespace

void FFmpegLog::install()
{
    static std::once_flag once;
    // call_once makes repeated and concurrent calls register the callback exactly once.
    std::call_once(once, [] { av_log_set_callback(route); });
}

QString FFmpegLog::errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}
