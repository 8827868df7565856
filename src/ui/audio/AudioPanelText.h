#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The texts of the audio mix panel and its rows, as pure functions (tested without a screen).
namespace AudioPanelText
{
// N% with N the value × 100 rounded half away from zero.
QString percent(double value);
// The meter column's level: "%+.0f dB" of level × 50 − 50 above 0.001, else "−∞".
QString meterLevel(float level);
// "Duck to N%": the music volume left under a voice-over.
QString duckTo(double musicVolume, double duckReduction);
// "Fade 0.7s".
QString duckFade(double seconds);
// The record button's running time "m:ss.t" (tenths truncated).
QString recordingElapsed(double seconds);
// The file name shown in a row: the last component of the path, the whole path without one.
QString fileName(const QString &relativePath);
// A voice-over row's start: "hh:mm:ss.ff" frames at the frame rate (0 or below counts 24), or
// the time of day "h:mm:ss.ff" when the event's start is known.
QString voiceOffset(double offset, double cachedFrameRate, const std::optional<QDateTime> &eventStart);
// A sound-effect row's start: "m:ss.ss".
QString sfxOffset(double offset);
// The loudness text and its help.
QString loudness(double rmsDB);
QString loudnessHelp(double rmsDB, double peakDB);
// The music mute button's help.
QString musicMuteHelp(bool recording, bool muted);
} // namespace AudioPanelText
