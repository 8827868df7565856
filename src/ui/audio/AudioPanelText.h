#pragma once

#include <QString>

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
// A voice-over's or a sound effect's start, the time since the timeline's start: "m:ss.cc" of
// the rounded hundredths (durationtext), negative as 0.
QString startText(double offset);
// The loudness text and its help.
QString loudness(double rmsDB);
QString loudnessHelp(double rmsDB, double peakDB);
// The music mute button's help.
QString musicMuteHelp(bool recording, bool muted);
} // namespace AudioPanelText
