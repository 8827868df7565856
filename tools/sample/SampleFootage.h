#pragma once

// Sample-footage generator: real H.264 MP4 minute files laid out like the cars write them,
// the front camera carrying telemetry in SEI units. Used by the vp-sample tool and by tests
// to build small fixtures at run time.

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>
#include <utility>
#include <vector>

namespace sample
{

// One telemetry message, the protobuf fields 1-16 in field-number order.
struct TelemetryFrame {
    uint32_t version = 1;               // 1, varint
    int64_t gearState = 1;              // 2, varint (0 P, 1 D, 2 R, 3 N)
    uint64_t frameSeqNo = 0;            // 3, varint
    float vehicleSpeedMPS = 0;          // 4, fixed32
    float acceleratorPedalPosition = 0; // 5, fixed32
    float steeringWheelAngle = 0;       // 6, fixed32
    bool blinkerOnLeft = false;         // 7, varint
    bool blinkerOnRight = false;        // 8, varint
    bool brakeApplied = false;          // 9, varint
    int64_t autopilotState = 0;         // 10, varint (0 none, 1 selfDriving, 2 autosteer, 3 tacc)
    double latitude = 0;                // 11, fixed64
    double longitude = 0;               // 12, fixed64
    double headingDeg = 0;              // 13, fixed64
    double linearAccelX = 0;            // 14, fixed64
    double linearAccelY = 0;            // 15, fixed64
    double linearAccelZ = 0;            // 16, fixed64
};

// The protobuf encoding of a message (fields with default values are still written, so a
// decoder sees every field).
QByteArray encodeTelemetryMessage(const TelemetryFrame &frame);

// Inserts emulation-prevention bytes (00 00 0x -> 00 00 03 0x for x <= 3).
QByteArray addEmulationPrevention(const QByteArray &rbsp);

// Number of 0x42 marker bytes that precede 0x69 in the SEI units written here.
inline constexpr int kSeiMarkerRunLength = 3;

// A complete H.264 SEI NAL unit (no length prefix) in the cars' layout: 0x06, payload type 5,
// payload size, a run of 0x42 bytes, 0x69, the message, the 0x80 stop byte; emulation
// prevention applied after the header byte. The size takes one byte for messages below
// 251 bytes (every TelemetryFrame encoding is), which is the layout readers expect.
QByteArray buildSeiNal(const QByteArray &message);

// A plausible drive: speed, steering, gear changes, blinkers, Autopilot states, a GPS track
// and accelerations, deterministic for a seed. frameSeqNo counts from firstFrame.
// The scenario (park, reverse, drive with a turn and a lane change, Autopilot phases, stop,
// park) is laid over the whole length, so short drives show every phase; speed changes stay
// within car-like limits, so short drives reach lower speeds. Conventions: heading in degrees
// clockwise from north; steering angle positive to the right; accelerations in m/s² with X
// forward, Y to the left and Z up (about 9.8 with jitter). Speed is a magnitude, also when
// reversing.
std::vector<TelemetryFrame> simulateDrive(int frameCount, double fps, uint32_t seed, uint64_t firstFrame = 0);

// Which drive an event's front camera records.
enum class DriveKind {
    ordinary, // simulateDrive
    // A minute of driving that holds known moments (see plantedMoments), for tests and benchmarks.
    moments,
    // A minute of driving that holds none: gentle braking at 0.2 g, slow curves through north
    // (the heading passes 359° to 1°), a slow U-turn, a stop from below 30 km/h, Autopilot
    // handing over only once the car stands.
    calm,
};

// A moment the moments drive holds, in its own seconds from the drive's start.
struct PlantedMoment {
    QString kind; // "Hard Braking", "Swerve", "Autopilot Off", "Sudden Stop", "Saved"
    double peak = 0;
    QString camera;
    double severity = 0; // m/s² for braking and swerves, m/s (the speed) for the rest, 0 for the save
    QString text;
};

// The moments drive lasts this long; the car stands still after it.
inline constexpr double kScriptedDriveSeconds = 60;
// Where the moments drive's save moment (event.json's timestamp) lies.
inline constexpr double kPlantedSaveSeconds = 48;

// The moments of DriveKind::moments: a braking at 0.5 g, a swerve to the left, an Autopilot
// hand-over with the brake, a sudden stop and the save moment.
std::vector<PlantedMoment> plantedMoments();

// A scripted drive (moments or calm), deterministic, frameSeqNo counting from firstFrame, with
// the conventions of simulateDrive.
std::vector<TelemetryFrame> simulateScriptedDrive(DriveKind kind, int frameCount, double fps,
                                                  uint64_t firstFrame = 0);

// One camera file.
struct FileSpec {
    QSize size{160, 120};
    double fps = 36;
    int frames = 72;
    uint32_t seed = 1; // picture content
    QString label;     // drawn into the picture so cameras look different
    // Telemetry for each frame (SEI before frame i when telemetry[i] is set). Empty: no SEI.
    std::vector<std::optional<TelemetryFrame>> telemetry;
    // Draws each frame's number (firstFrameNumber + its index) as a block code into the top-left
    // corner (see readFrameNumber).
    bool frameNumbers = false;
    int64_t firstFrameNumber = 0;
    // Draws this number in the same code into the top-right corner of every frame (see
    // readCameraCode), so pictures of several cameras side by side are told apart; -1: none.
    int cameraCode = -1;
    // 0: constant quality, small files. Above 0: that average bit rate in bits per second, with
    // film grain on the picture so the encoder spends it the way it does on real footage (a
    // camera's 1280x960 files run at 8-10 Mb/s).
    int64_t bitRate = 0;
    // B-frames between reference frames (0-4). The cars write none; other footage has them, and
    // with them frames arrive out of presentation order and the file carries an edit list.
    int bFrames = 0;
};

// The frame-number code: 4 rows of 8 square blocks, black or white, in the picture's top-left
// corner, each block width/20 wide (8 pixels at 160x120, aligned to the codec's blocks so it
// survives strong compression). 20 bits carry the number (two's complement, so -524288 to
// 524287) and 12 bits a check, so a picture without the code (black, grey, another video)
// reads as none.
inline constexpr int kFrameCodeColumns = 8;
inline constexpr int kFrameCodeRows = 4;
inline constexpr int kFrameCodeMin = -(1 << 19);
inline constexpr int kFrameCodeMax = (1 << 19) - 1;

// The 32 code bits of a number (bit k is block k, row by row, most significant first).
uint32_t frameCodeBits(int64_t number);
// Reads the number a picture carries: the whole decoded frame at any scale (aspect kept, no
// letterbox). None when there is no valid code.
std::optional<int> readFrameNumber(const QImage &picture);
// Reads the camera code (FileSpec::cameraCode) in the top-right corner the same way.
std::optional<int> readCameraCode(const QImage &picture);

// Writes one MP4 file (H.264 via libx264, no B-frames unless asked for, one slice per frame, a key frame
// about every second, yuv420p, no audio). The encoder's own SEI units are dropped, so the only SEI units in
// the file are the telemetry ones. The file appears under its name only when complete (written to a hidden
// temporary name first). Width and height must be even, 16..4096; fps in (0, 1000]; frames >= 1. Returns false
// and sets *error on failure. Thread-safe.
bool writeCameraFile(const QString &path, const FileSpec &spec, QString *error = nullptr);

// One encoding of a FileSpec's pictures (its telemetry left out), to be written into many files that
// differ only in their telemetry: encoding is the cost of a file, writing one is cheap.
struct EncodedVideo;
// Null (and *error) on failure. Thread-safe; the result may be shared between threads.
std::shared_ptr<const EncodedVideo> encodeVideo(const FileSpec &spec, QString *error = nullptr);
// Writes the video as writeCameraFile would, with the SEI of telemetry[i] before frame i.
bool writeEncodedVideo(const QString &path, const EncodedVideo &video,
                       const std::vector<std::optional<TelemetryFrame>> &telemetry, QString *error = nullptr);

// The six camera suffixes in canonical order: front, back, left_repeater, right_repeater,
// left_pillar, right_pillar.
QStringList cameraSuffixes();

// One event folder.
struct EventSpec {
    QDateTime start; // local time; the folder and first minute are named from it
    int minutes = 2;
    double secondsPerMinute = 3; // length of each "minute" file
    QSize size{160, 120};
    // Cameras recorded at another size than `size` (camera suffix -> size), as newer cars'
    // front camera is larger than their side and rear ones.
    std::map<QString, QSize> sizeOf;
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
    bool telemetry = true; // SEI on the front camera
    bool eventJson = true;
    // Frame numbers in every camera's pictures (FileSpec::frameNumbers): the frame shown at
    // source time t carries round(t * fps) in every camera, so frames cut from the front of a
    // longer first file carry negative numbers. Each camera's pictures also carry its index in
    // cameraSuffixes() as a camera code (FileSpec::cameraCode).
    bool frameNumbers = false;
    int64_t bitRate = 0; // FileSpec::bitRate of every file
    QString reason = QStringLiteral("user_interaction_dashcam_panel_save");
    // The front camera's drive. With DriveKind::moments, event.json's timestamp names the
    // planted save moment rather than the start.
    DriveKind drive = DriveKind::ordinary;
    QString city = QStringLiteral("Springfield");
    QString street = QStringLiteral("Main St");
};

// Writes one event folder "<yyyy-MM-dd_HH-mm-ss of start>" inside parentFolder (both created
// when missing; an existing event folder of that name is refused), naming minute files
// "<yyyy-MM-dd_HH-mm-ss>-<suffix>.mp4" with the start advanced by one minute per minute index.
// Each file holds round(secondsPerMinute * fps) frames plus its extra seconds. The front camera
// carries one drive simulated over the whole event (frameSeqNo continuing across minutes).
// "event.json" holds timestamp (start, "yyyy-MM-ddTHH:mm:ss"), city, street, est_lat and
// est_lon (decimal strings; the drive's first position), reason and camera ("0"), all strings.
// Extra files are copies of the first camera file written (a fresh file when every camera file
// is missing). Returns the event folder path, or an empty string (and *error) on failure.
QString writeEvent(const QString &parentFolder, const EventSpec &spec, QString *error = nullptr);

// A TeslaCam tree: OUTDIR/TeslaCam/{SavedClips,SentryClips,RecentClips}/<event folder>/...
// Events go round-robin to Saved, Sentry and Recent with distinct start times; Saved events
// carry user-interaction reasons, Sentry events "sentry_aware_..." reasons, Recent events no
// event.json (the cars write none there).
struct LibrarySpec {
    int events = 3;
    int minutes = 2;
    double secondsPerMinute = 3;
    QSize size{160, 120};
    std::map<QString, QSize> sizeOf; // EventSpec::sizeOf of every event
    double fps = 36;
    uint32_t seed = 1;
    bool frameNumbers = false; // EventSpec::frameNumbers
    int64_t bitRate = 0;       // EventSpec::bitRate
    // EventSpec::drive of every event; calm events get no event.json (so no save moment either).
    DriveKind drive = DriveKind::ordinary;
};
// Returns the event folder paths written, or an empty list (and *error) on failure.
QStringList writeLibrary(const QString &outDir, const LibrarySpec &spec, QString *error = nullptr);

// The cars' rolling recording: OUTDIR/TeslaCam/RecentClips/ holding loose minute files (no event
// folder, no event.json), "<yyyy-MM-dd_HH-mm-ss>-<camera>.mp4" for six cameras, one minute apart;
// since 2026 the cars keep up to 24 hours there. Each file holds a few seconds of video; the
// front camera's carries a real minute's telemetry in that time (one message per frame, so its
// frame rate is samplesPerMinute / secondsPerMinute). Each camera's pictures are encoded once and
// written into every minute, so a week of minutes is written in minutes.
struct RecentClipsSpec {
    QDateTime start{QDate(2026, 3, 2), QTime(0, 0, 0)}; // the first minute, local time
    int minutes = 10;
    double secondsPerMinute = 4; // video of each file (the front camera at 540 fps: every
                                 // sample at its own 1/600 s tick)
    QSize size{160, 120};
    double fps = 36;             // the other cameras' frame rate
    int samplesPerMinute = 2160; // a real minute: 60 s at 36 fps
    uint32_t seed = 1;
};
// Returns the RecentClips folder, or an empty string (and *error) on failure; minute files that
// exist already are refused.
QString writeRecentClips(const QString &outDir, const RecentClipsSpec &spec, QString *error = nullptr);

// Encrypted camera files, as the cars write them since software 2026.20: each file under a key of
// its own, named in its header by the car's VIN, a key id, a timestamp and the key as the car
// maker's key service wrapped it. Everything here is made up from the file's name and a seed, the
// same every run; no real key service can unwrap these keys.
struct EncryptedFileKey {
    QString file; // the camera file it encrypts (encryptEventFolder)
    QByteArray vin;
    uint32_t keyId = 0;
    uint64_t timestamp = 0;
    QByteArray wrappedKey; // 44 bytes
    QByteArray publicKey;  // 65 bytes, 0x04 first
    QByteArray key;        // the file key, 16 bytes
};
inline const QByteArray kSampleVin = QByteArrayLiteral("5YJ3E7EB2NF000001");
EncryptedFileKey sampleFileKey(const QString &fileName, uint32_t seed, const QByteArray &vin = kSampleVin);
// The encrypted file of plain bytes under a key.
QByteArray encryptBytes(const QByteArray &plain, const EncryptedFileKey &key);
// Encrypts every camera file (*.mp4) of an event folder in place; returns each file's key (empty
// and *error on failure).
std::vector<EncryptedFileKey> encryptEventFolder(const QString &eventFolder, uint32_t seed, QString *error = nullptr,
                                                 const QByteArray &vin = kSampleVin);
// The keys as a keys file: {"keys":[{"vin","key_id","timestamp","wrapped_key","key"}]}.
QByteArray keysDocument(const std::vector<EncryptedFileKey> &keys);

} // namespace sample
