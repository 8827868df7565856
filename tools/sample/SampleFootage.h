#pragma once

// Sample-footage generator: real H.264 MP4 minute files laid out like the cars write them,
// the front camera carrying telemetry in SEI units. Used by the vp-sample tool and by tests
// to build small fixtures at run time.

#include <QByteArray>
#include <QDateTime>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace sample {

// One telemetry message, the protobuf fields 1-16 in field-number order.
struct TelemetryFrame {
    uint32_t version = 1;                 // 1, varint
    int64_t gearState = 1;                // 2, varint (0 P, 1 D, 2 R, 3 N)
    uint64_t frameSeqNo = 0;              // 3, varint
    float vehicleSpeedMPS = 0;            // 4, fixed32
    float acceleratorPedalPosition = 0;   // 5, fixed32
    float steeringWheelAngle = 0;         // 6, fixed32
    bool blinkerOnLeft = false;           // 7, varint
    bool blinkerOnRight = false;          // 8, varint
    bool brakeApplied = false;            // 9, varint
    int64_t autopilotState = 0;           // 10, varint (0 none, 1 selfDriving, 2 autosteer, 3 tacc)
    double latitude = 0;                  // 11, fixed64
    double longitude = 0;                 // 12, fixed64
    double headingDeg = 0;                // 13, fixed64
    double linearAccelX = 0;              // 14, fixed64
    double linearAccelY = 0;              // 15, fixed64
    double linearAccelZ = 0;              // 16, fixed64
};

// The protobuf encoding of a message (fields with default values are still written, so a
// decoder sees every field).
QByteArray encodeTelemetryMessage(const TelemetryFrame &frame);

// Inserts emulation-prevention bytes (00 00 0x -> 00 00 03 0x for x <= 3).
QByteArray addEmulationPrevention(const QByteArray &rbsp);

// A complete H.264 SEI NAL unit (no length prefix) in the cars' layout: 0x06, payload type 5,
// payload size, a run of 0x42 bytes, 0x69, the message, the 0x80 stop byte; emulation
// prevention applied after the header byte.
QByteArray buildSeiNal(const QByteArray &message);

// A plausible drive: speed, steering, gear changes, blinkers, Autopilot states, a GPS track
// and accelerations, deterministic for a seed. frameSeqNo counts from firstFrame.
std::vector<TelemetryFrame> simulateDrive(int frameCount, double fps, uint32_t seed, uint64_t firstFrame = 0);

// One camera file.
struct FileSpec {
    QSize size{160, 120};
    double fps = 36;
    int frames = 72;
    uint32_t seed = 1;         // picture content
    QString label;             // drawn into the picture so cameras look different
    // Telemetry for each frame (SEI before frame i when telemetry[i] is set). Empty: no SEI.
    std::vector<std::optional<TelemetryFrame>> telemetry;
};

// Writes one MP4 file (H.264 via libx264, no B-frames, one slice per frame, no audio).
// Returns false and sets *error on failure.
bool writeCameraFile(const QString &path, const FileSpec &spec, QString *error = nullptr);

// The six camera suffixes in canonical order: front, back, left_repeater, right_repeater,
// left_pillar, right_pillar.
QStringList cameraSuffixes();

// One event folder.
struct EventSpec {
    QDateTime start;                 // local time; the folder and first minute are named from it
    int minutes = 2;
    double secondsPerMinute = 3;     // length of each "minute" file
    QSize size{160, 120};
    double fps = 36;
    uint32_t seed = 1;
    QStringList cameras = cameraSuffixes();
    // (camera suffix, minute index) pairs that get no file.
    std::set<std::pair<QString, int>> missing;
    // (camera suffix, minute index) -> extra seconds for that file (e.g. a longer first front file).
    std::vector<std::pair<std::pair<QString, int>, double>> extraSeconds;
    // Additional file names (relative to the event folder) written as copies of a camera file,
    // for example a file of another camera name.
    QStringList extraFiles;
    bool telemetry = true;           // SEI on the front camera
    bool eventJson = true;
    QString reason = QStringLiteral("user_interaction_dashcam_panel_save");
    QString city = QStringLiteral("Springfield");
    QString street = QStringLiteral("Main St");
};

// Writes the event into folder (created), naming minute files "<yyyy-MM-dd_HH-mm-ss>-<suffix>.mp4"
// with the start advanced by one minute per minute index. Returns the event folder path, or an
// empty string (and *error) on failure.
QString writeEvent(const QString &folder, const EventSpec &spec, QString *error = nullptr);

// A TeslaCam tree: OUTDIR/TeslaCam/{SavedClips,SentryClips,RecentClips}/<date>/...
struct LibrarySpec {
    int events = 3;
    int minutes = 2;
    double secondsPerMinute = 3;
    QSize size{160, 120};
    double fps = 36;
    uint32_t seed = 1;
};
// Returns the event folder paths written, or an empty list (and *error) on failure.
QStringList writeLibrary(const QString &outDir, const LibrarySpec &spec, QString *error = nullptr);

} // namespace sample
