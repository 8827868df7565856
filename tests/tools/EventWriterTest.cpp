/*
 * Tests sample::writeEvent and sample::writeLibrary by reading back what they write: folder and
 * file names, frame counts from the container via libavformat, telemetry decoded from the front
 * camera's units with the footage helpers, and the event.json strings. Other tests check that
 * unsafe names, repeats and invalid specs are refused, and that a failed encode leaves nothing
 * behind. Each test gets its own temporary folder and a fixture spec of two minutes, one second
 * per minute at 10 fps, so each minute file holds 10 frames.
 */
#include "FootageBytes.h"
#include "platform/media/FFmpegPtr.h"
#include "sample/SampleFootage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

extern "C" {
#include <libavformat/avformat.h>
}

namespace event_writer_test
{

using namespace sample;

namespace
{

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Frame count from the container's sample table.
int64_t frameCount(const QString &path)
{
    // Returns −1 when the file does not open or does not have exactly one stream; the
    // ffmpeg::InputPtr takes ownership so the context is closed on every return.
    AVFormatContext *opened = nullptr;
    if (avformat_open_input(&opened, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return -1;
    const ffmpeg::InputPtr fmt(opened);
    avformat_find_stream_info(fmt.get(), nullptr);
    return fmt->nb_streams == 1 ? fmt->streams[0]->nb_frames : -1;
}

std::vector<TelemetryFrame> telemetryOf(const QString &path)
{
    std::vector<TelemetryFrame> out;
    // Either a missing media payload or a failed split yields no units, so the result is then
    // empty.
    const auto units = footage::nalUnits(footage::mediaData(readAll(path)).value_or(QByteArray()));
    if (!units)
        return out;
    for (const QByteArray &unit : *units) {
        // Units whose first byte is not 0x06 are skipped.
        if (uint8_t(unit[0]) != 0x06)
            continue;
        // The message is the bytes after the first 0x69 up to, but not including, the unit's last
        // byte, unescaped before decoding.
        const int at = unit.indexOf(char(0x69));
        out.push_back(
            footage::decodeMessage(footage::unescape(unit.mid(at + 1, unit.size() - at - 2))).frame);
    }
    return out;
}

QStringList entries(const QString &folder)
{
    // Hidden files and folders are listed too, so leftover temporary files show up; sorting makes
    // the list comparable.
    QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

class EventWriterTest : public ::testing::Test
{
  protected:
    QTemporaryDir dir;
    // Initialised by a lambda so every test starts from the same spec and may change its fields.
    EventSpec spec = [] {
        EventSpec s;
        s.start = QDateTime(QDate(2024, 5, 1), QTime(12, 30, 45));
        s.minutes = 2;
        s.secondsPerMinute = 1;
        s.fps = 10;
        return s;
    }();
};

} // namespace

TEST_F(EventWriterTest, FolderAndMinuteFilesAreNamedLikeTheCars)
{
    QString error;
    const QString event = writeEvent(dir.filePath(QStringLiteral("SavedClips")), spec, &error);
    ASSERT_FALSE(event.isEmpty()) << error.toStdString();
    // The event folder is named by the start time as yyyy-MM-dd_HH-mm-ss, and the returned path is
    // absolute.
    EXPECT_EQ(event, QDir(dir.filePath(QStringLiteral("SavedClips")))
                         .absoluteFilePath(QStringLiteral("2024-05-01_12-30-45")));

    QStringList expected{QStringLiteral("event.json")};
    // The minute stamps are 60 s apart even though each file holds only one second of footage.
    for (const QString &stamp :
         {QStringLiteral("2024-05-01_12-30-45"), QStringLiteral("2024-05-01_12-31-45")})
        for (const QString &camera : cameraSuffixes())
            expected << QStringLiteral("%1-%2.mp4").arg(stamp, camera);
    expected.sort();
    EXPECT_EQ(entries(event), expected); // no temporary files left behind
    EXPECT_EQ(cameraSuffixes(), (QStringList{"front", "back", "left_repeater", "right_repeater",
                                             "left_pillar", "right_pillar"}));
    // 1 s at 10 fps gives 10 frames.
    EXPECT_EQ(frameCount(event + QStringLiteral("/2024-05-01_12-31-45-back.mp4")), 10);
}

TEST_F(EventWriterTest, MissingExtraSecondsAndExtraFiles)
{
    // Each pair names a camera and a minute index: back's first minute and left_pillar's second
    // are left out.
    spec.missing = {{QStringLiteral("back"), 0}, {QStringLiteral("left_pillar"), 1}};
    spec.extraSeconds = {{{QStringLiteral("front"), 0}, 1.5}};
    // Extra files are names inside the event folder; the check below shows thumb.png holds the
    // same bytes as the first front file.
    spec.extraFiles = {QStringLiteral("2024-05-01_12-30-45-side_extra.mp4"), QStringLiteral("thumb.png")};
    const QString event = writeEvent(dir.path(), spec);
    ASSERT_FALSE(event.isEmpty());
    const QDir d(event);

    EXPECT_FALSE(d.exists(QStringLiteral("2024-05-01_12-30-45-back.mp4")));
    EXPECT_TRUE(d.exists(QStringLiteral("2024-05-01_12-31-45-back.mp4")));
    EXPECT_FALSE(d.exists(QStringLiteral("2024-05-01_12-31-45-left_pillar.mp4")));
    // One event.json, plus 2 minutes × 6 cameras, minus 2 missing files, plus 2 extras, gives 13.
    EXPECT_EQ(entries(event).size(), 1u + 12 - 2 + 2);

    EXPECT_EQ(frameCount(d.filePath(QStringLiteral("2024-05-01_12-30-45-front.mp4"))),
              25); // (1 + 1.5) s at 10 fps
    EXPECT_EQ(frameCount(d.filePath(QStringLiteral("2024-05-01_12-30-45-right_pillar.mp4"))), 10);
    EXPECT_EQ(frameCount(d.filePath(QStringLiteral("2024-05-01_12-31-45-front.mp4"))), 10);

    const QByteArray extra = readAll(d.filePath(QStringLiteral("thumb.png")));
    EXPECT_FALSE(extra.isEmpty());
    EXPECT_EQ(extra, readAll(d.filePath(QStringLiteral("2024-05-01_12-30-45-front.mp4"))));
}

TEST_F(EventWriterTest, TelemetryOnlyOnFrontAndContinuousAcrossMinutes)
{
    const QString event = writeEvent(dir.path(), spec);
    ASSERT_FALSE(event.isEmpty());
    const auto first = telemetryOf(event + QStringLiteral("/2024-05-01_12-30-45-front.mp4"));
    const auto second = telemetryOf(event + QStringLiteral("/2024-05-01_12-31-45-front.mp4"));
    ASSERT_EQ(first.size(), 10u);
    ASSERT_EQ(second.size(), 10u);
    for (size_t i = 0; i < 10; ++i) {
        // Sequence numbers run 0–9 in the first minute and 10–19 in the second, without
        // restarting.
        EXPECT_EQ(first[i].frameSeqNo, i);
        EXPECT_EQ(second[i].frameSeqNo, 10 + i);
    }
    // The second file picks the drive up where the first left it.
    const auto drive = simulateDrive(20, spec.fps, spec.seed);
    EXPECT_TRUE(footage::sameFrame(second[0], drive[10]));
    EXPECT_TRUE(telemetryOf(event + QStringLiteral("/2024-05-01_12-30-45-back.mp4")).empty());

    spec.telemetry = false;
    // Moving the start by an hour gives a new folder name, since writing into an existing event is
    // refused.
    spec.start = spec.start.addSecs(3600);
    const QString quiet = writeEvent(dir.path(), spec);
    EXPECT_TRUE(telemetryOf(quiet + QStringLiteral("/2024-05-01_13-30-45-front.mp4")).empty());
}

TEST_F(EventWriterTest, EventJsonHoldsStringsLikeTheCars)
{
    spec.reason = QStringLiteral("sentry_aware_object_detection");
    spec.city = QStringLiteral("Zürich");
    const QString event = writeEvent(dir.path(), spec);
    ASSERT_FALSE(event.isEmpty());
    const auto doc = nlohmann::json::parse(readAll(event + QStringLiteral("/event.json")).toStdString());
    ASSERT_TRUE(doc.is_object());
    // Exactly seven keys, every one a string, the coordinates and camera number included.
    EXPECT_EQ(doc.size(), 7u);
    for (const char *key : {"timestamp", "city", "street", "est_lat", "est_lon", "reason", "camera"})
        EXPECT_TRUE(doc.contains(key) && doc[key].is_string()) << key;
    EXPECT_EQ(doc["timestamp"], "2024-05-01T12:30:45");
    EXPECT_EQ(doc["city"], "Zürich");
    EXPECT_EQ(doc["street"], "Main St");
    EXPECT_EQ(doc["reason"], "sentry_aware_object_detection");
    EXPECT_EQ(doc["camera"], "0");

    // The estimated place parses as a whole C-locale decimal and matches the drive's start.
    const std::string lat = doc["est_lat"];
    char *end = nullptr;
    // strtod must consume the whole string, so a comma decimal or trailing text fails the check.
    const double latitude = std::strtod(lat.c_str(), &end);
    EXPECT_EQ(*end, '\0');
    EXPECT_NEAR(latitude, simulateDrive(1, spec.fps, spec.seed)[0].latitude, 1e-6);

    spec.eventJson = false;
    // A new start gives a new folder, so only the eventJson flag decides whether event.json
    // exists.
    spec.start = spec.start.addSecs(60 * 10);
    EXPECT_FALSE(QFile::exists(writeEvent(dir.path(), spec) + QStringLiteral("/event.json")));
}

TEST_F(EventWriterTest, RefusesUnsafeOrConflictingRequests)
{
    ASSERT_FALSE(writeEvent(dir.path(), spec).isEmpty());
    QString error;
    // Writing the same event again would silently overwrite footage.
    EXPECT_TRUE(writeEvent(dir.path(), spec, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());

    // A relative path climbing out, an absolute path and an empty name are each refused; each try
    // moves the start by a day so only the extra file can cause the refusal.
    for (const QString &bad : {QStringLiteral("../escape.mp4"), QStringLiteral("/tmp/abs.mp4"), QString()}) {
        EventSpec s = spec;
        s.start = spec.start.addDays(1);
        s.extraFiles = {bad};
        error.clear();
        EXPECT_TRUE(writeEvent(dir.path(), s, &error).isEmpty()) << bad.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    // Nothing was written beside the events.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("escape.mp4"))));

    EventSpec invalid = spec;
    invalid.start = QDateTime();
    EXPECT_TRUE(writeEvent(dir.path(), invalid).isEmpty());

    EventSpec slash = spec;
    slash.start = spec.start.addDays(2);
    // A camera name holding a path separator is refused.
    slash.cameras = {QStringLiteral("front"), QStringLiteral("../front")};
    EXPECT_TRUE(writeEvent(dir.path(), slash).isEmpty());
}

TEST_F(EventWriterTest, FailedEncodingLeavesNoHalfEvent)
{
    spec.size = QSize(161, 120); // the encoder needs even sizes
    QString error;
    EXPECT_TRUE(writeEvent(dir.path(), spec, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    // The whole event folder is removed, not just the file that failed.
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

TEST(WriteLibrary, SpreadsEventsOverTheThreeFolders)
{
    QTemporaryDir dir;
    LibrarySpec spec;
    spec.events = 4;
    spec.minutes = 1;
    // Half a second per minute at 10 fps keeps the four events small.
    spec.secondsPerMinute = 0.5;
    spec.fps = 10;
    QString error;
    const QStringList events = writeLibrary(dir.path(), spec, &error);
    ASSERT_EQ(events.size(), 4) << error.toStdString();

    QStringList folders, names;
    for (const QString &e : events) {
        const QFileInfo info(e);
        folders << info.dir().dirName();
        names << info.fileName();
        // Each event lies in a folder directly under TeslaCam.
        EXPECT_EQ(info.dir().absolutePath(),
                  QDir(dir.filePath(QStringLiteral("TeslaCam/") + info.dir().dirName())).absolutePath());
        EXPECT_TRUE(QDateTime::fromString(info.fileName(), QStringLiteral("yyyy-MM-dd_HH-mm-ss")).isValid());
        EXPECT_EQ(QDir(e).entryList({QStringLiteral("*.mp4")}).size(), 6);
    }
    // Events are dealt to the three folders in turn, so the fourth goes back to SavedClips.
    EXPECT_EQ(folders, (QStringList{"SavedClips", "SentryClips", "RecentClips", "SavedClips"}));
    names.removeDuplicates();
    // Every event has its own start time, so no folder name repeats.
    EXPECT_EQ(names.size(), 4);

    const auto sentry =
        nlohmann::json::parse(readAll(events[1] + QStringLiteral("/event.json")).toStdString());
    // events[1] is the sentry event and events[0] a saved one, by the order checked above.
    EXPECT_EQ(sentry["reason"], "sentry_aware_object_detection");
    const auto saved =
        nlohmann::json::parse(readAll(events[0] + QStringLiteral("/event.json")).toStdString());
    EXPECT_TRUE(QString::fromStdString(saved["reason"]).startsWith(QStringLiteral("user_interaction_")));
    // Every event folder of the sample library carries an event.json, the recent ones included.
    EXPECT_TRUE(QFileInfo::exists(events[2] + QStringLiteral("/event.json")));
}

} // namespace event_writer_test
