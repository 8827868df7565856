#include "model/AudioMixState.h"
#include "model/EventSidecar.h"
#include "platform/FrameGrabber.h"
#include "platform/Json.h"
#include "platform/media/FFmpegPtr.h"
#include "platform/media/MediaReader.h"
#include "sample/SampleFootage.h"
#include "support/MapFixture.h"
#include "support/MapTestServer.h"
#include "support/Mp4Damage.h"
#include "support/ToolRun.h"
#include "support/WavFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <csignal>
#include <functional>
#include <utility>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace vp_export_test
{

TEST(VpExport, ExportsTheStoredEditAndFailsWithAStatus)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 12));
    spec.minutes = 2;
    spec.secondsPerMinute = 2;
    spec.fps = 30;
    spec.cameras = {QStringLiteral("front"), QStringLiteral("back")};
    const QString folder = sample::writeEvent(dir.path(), spec);
    ASSERT_FALSE(folder.isEmpty());
    const QString out = dir.filePath("out.mp4");
    const ToolRun ok =
        runTool("vp-export", {folder, out, "--set", "burnTimestamp=true", "--in", "1", "--out", "3"});
    EXPECT_EQ(ok.exitCode, 0) << ok.err.constData();
    EXPECT_TRUE(ok.out.contains("status Encoding video…"));
    EXPECT_TRUE(ok.out.contains("progress 1.0000"));
    EXPECT_EQ(lastJsonLine(ok.out).value("ok", false), true);
    EXPECT_TRUE(QFileInfo(out).size() > 0);

    const ToolRun crossed = runTool("vp-export", {folder, dir.filePath("x.mp4"), "--in", "3", "--out", "1"});
    EXPECT_EQ(crossed.exitCode, 1);
    EXPECT_EQ(lastJsonLine(crossed.out).value("error", std::string()), "No video segments to export.");
    const ToolRun unknown = runTool("vp-export", {folder, dir.filePath("x.mp4"), "--set", "nosuch=1"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("x.mp4")));
}

// The printed progress moves with the work in every phase: through the map snapshots, the
// encoding picture by picture, and the finishing, from 0 to 1 and never backwards.
TEST(VpExport, PrintsProgressThroughEveryPhase)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 12));
    spec.minutes = 2;
    spec.secondsPerMinute = 3;
    spec.fps = 10;
    spec.cameras = {QStringLiteral("front")};
    const QString folder = sample::writeEvent(dir.path(), spec);
    ASSERT_FALSE(folder.isEmpty());
    const ToolRun run = runTool("vp-export", {folder, dir.filePath("out.mp4"), "--set", "burnMap=true",
                                              "--set", "mapRefreshInterval=0.1"});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    // The progress values printed while each status stood.
    std::vector<std::pair<QString, double>> printed;
    QString status;
    for (const QByteArray &line : run.out.split('\n')) {
        if (line.startsWith("status "))
            status = QString::fromUtf8(line.mid(7));
        else if (line.startsWith("progress "))
            printed.emplace_back(status, line.mid(9).toDouble());
    }
    ASSERT_GE(printed.size(), 20u) << run.out.constData();
    EXPECT_EQ(printed.front().second, 0.0);
    EXPECT_EQ(printed.back().second, 1.0);
    for (size_t k = 1; k < printed.size(); ++k)
        EXPECT_GT(printed[k].second, printed[k - 1].second) << printed[k].first.toStdString();
    const auto during = [&](const char *prefix) {
        std::vector<double> values;
        for (const auto &[text, value] : printed)
            if (text.startsWith(QLatin1String(prefix)))
                values.push_back(value);
        return values;
    };
    const std::vector<double> mapping = during("Rendering map");
    ASSERT_GE(mapping.size(), 5u) << run.out.constData();
    EXPECT_GT(mapping.back() - mapping.front(), 0.05);
    const std::vector<double> encoding = during("Encoding");
    ASSERT_GE(encoding.size(), 10u) << run.out.constData();
    EXPECT_GT(encoding.back() - encoding.front(), 0.1);
}

// The event's stored music, voice-overs and sound effects go into the export as the sheet starts
// (included whenever there are any), and the final status names the audio stream written: AAC,
// 48 kHz stereo, as long as the video; null for an event without sound.
TEST(VpExport, PrintsTheSoundtrackItWrote)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 12));
    spec.minutes = 1;
    spec.secondsPerMinute = 3;
    spec.fps = 15;
    spec.cameras = {QStringLiteral("front")};
    const QString folder = sample::writeEvent(dir.path(), spec);
    ASSERT_FALSE(folder.isEmpty());
    const QString silent = dir.filePath("silent.mp4");
    const ToolRun none = runTool("vp-export", {folder, silent});
    ASSERT_EQ(none.exitCode, 0) << none.out.constData() << none.err.constData();
    EXPECT_TRUE(lastJsonLine(none.out).contains("audio"));
    EXPECT_TRUE(lastJsonLine(none.out)["audio"].is_null());

    ASSERT_TRUE(writeTestWav(dir.filePath("song.wav"), 44100, 2, 44100 * 5,
                             [](int i) { return int16_t(6000 * std::sin(2 * M_PI * 440 * i / 44100.0)); }));
    EventSidecar record;
    AudioMixState mix;
    mix.musicFilePath = dir.filePath("song.wav");
    record.audioMix = mix;
    QFile sidecar(QDir(folder).filePath(EventSidecar::fileName));
    ASSERT_TRUE(sidecar.open(QIODevice::WriteOnly));
    sidecar.write(*record.encode());
    sidecar.close();
    const QString out = dir.filePath("music.mp4");
    const ToolRun run = runTool("vp-export", {folder, out});
    ASSERT_EQ(run.exitCode, 0) << run.out.constData() << run.err.constData();
    const Json audio = lastJsonLine(run.out).value("audio", Json());
    ASSERT_TRUE(audio.is_object()) << run.out.constData();
    EXPECT_EQ(audio.value("codec", std::string()), "aac");
    EXPECT_EQ(audio.value("sampleRate", 0), 48000);
    EXPECT_EQ(audio.value("channels", 0), 2);
    auto reader = MediaReader::open(out, MediaReader::Mode::Packets);
    ASSERT_TRUE(reader);
    // The video may begin a little after time 0 (its first picture's time); both end together.
    const AVStream *v = reader->videoStream();
    const double videoEnd =
        double((v->start_time == AV_NOPTS_VALUE ? 0 : v->start_time) + v->duration) * av_q2d(v->time_base);
    EXPECT_NEAR(audio.value("seconds", 0.0), videoEnd, 0.002);
    EXPECT_FALSE(lastJsonLine(run.out).contains("warning")) << run.out.constData();

    // The song cut to half its bytes (its header still states 5 s): every reader refuses it, so
    // the export leaves it out and says so, as for any audio file it cannot read.
    ASSERT_EQ(::truncate(QFile::encodeName(dir.filePath("song.wav")).constData(), 44 + 44100 * 2 * 2 * 5 / 2),
              0);
    const ToolRun cut = runTool("vp-export", {folder, dir.filePath("cut.mp4")});
    ASSERT_EQ(cut.exitCode, 0) << cut.out.constData() << cut.err.constData();
    EXPECT_EQ(lastJsonLine(cut.out).value("ok", false), true);
    EXPECT_EQ(lastJsonLine(cut.out).value("warning", std::string()),
              "1 audio file could not be read and is left out of the soundtrack: song.wav");
}

// The command-line export opens the configuration the viewer's dialog would: the overlay
// switches come from the viewer settings, so a fresh system (overlays shown) renders, a viewer
// with every overlay hidden copies the pictures, and the HUD alone renders again.
TEST(VpExport, StartsFromTheViewerSettingsAsTheDialogOpens)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 12));
    spec.minutes = 1;
    spec.secondsPerMinute = 2;
    spec.fps = 15;
    spec.cameras = {QStringLiteral("front")};
    const QString folder = sample::writeEvent(dir.path(), spec);
    ASSERT_FALSE(folder.isEmpty());
    const QByteArray allHidden = R"("showTelemetryBar": false, "showGMeter": false, "showZBounce": false,
        "showEnergyBar": false, "showMap": false, "showTimestamp": false)";
    struct Case {
        const char *name;
        QByteArray settings;
        bool rendered;
    };
    const std::vector<Case> cases = {
        {"fresh", "{}", true},
        {"hidden", "{" + allHidden + "}", false},
        {"hud", "{" + allHidden + R"(, "showHUD": true})", true},
        // Stored export switches that the dialog never reads back change nothing.
        {"stored", "{" + allHidden + R"(, "exportBurnHUD": true, "exportBurnTimestamp": true})", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString settings = dir.filePath(QString::fromLatin1(c.name) + ".json");
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.settings);
        file.close();
        const QString out = dir.filePath(QString::fromLatin1(c.name) + ".mp4");
        const ToolRun run = runTool("vp-export", {folder, out, "--settings", settings});
        ASSERT_EQ(run.exitCode, 0) << run.out.constData() << run.err.constData();
        auto reader = MediaReader::open(out, MediaReader::Mode::Packets);
        ASSERT_TRUE(reader);
        // Our encoder writes High profile; the generated camera files are not High.
        EXPECT_EQ(reader->videoParameters()->profile == FF_PROFILE_H264_HIGH, c.rendered);
    }
}

namespace
{
// The upper-right corner of an output's picture at `seconds`, where the map panel is burned in.
QImage mapCorner(const QString &path, double seconds)
{
    const auto frame =
        FrameGrabber::grab(path, MediaTime::fromSeconds(seconds), FrameGrabber::withTolerance(QSize(), 0.5));
    if (!frame)
        return {};
    const QImage &image = frame->image;
    return image.copy(image.width() * 2 / 3, 0, image.width() / 3, image.height() / 3);
}

// Mean difference per channel between two pictures of one size (255 when they cannot be compared).
double meanDifference(const QImage &a, const QImage &b)
{
    if (a.isNull() || a.size() != b.size())
        return 255;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}
} // namespace

// The map settings of the settings file apply as they do in the program: the street map of an
// MBTiles file is drawn under the map panels, and the tile server and the address service are
// asked only once the user let the maps go online (never before the choice, nor after "off").
TEST(VpExport, DrawsTheMapsItsSettingsFileChooses)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 12));
    spec.minutes = 1;
    spec.secondsPerMinute = 3;
    spec.fps = 10;
    spec.size = QSize(640, 480);
    spec.cameras = {QStringLiteral("front")};
    const QString folder = sample::writeEvent(dir.path(), spec);
    ASSERT_FALSE(folder.isEmpty());
    QFile eventJson(folder + QStringLiteral("/event.json"));
    ASSERT_TRUE(eventJson.open(QIODevice::ReadOnly));
    const Json event = Json::parse(eventJson.readAll().toStdString());
    const GeoCoordinate at{std::stod(event.at("est_lat").get<std::string>()),
                           std::stod(event.at("est_lon").get<std::string>())};
    const QString mbtiles = dir.filePath(QStringLiteral("streets.mbtiles"));
    ASSERT_TRUE(mapfixture::writeMBTiles(mbtiles, mapfixture::tilesAround(at, 10, 19)));
    MapTestServer server([tiles = MapTestServer::weekLongTiles()](const MapTestServer::Request &request) {
        if (!request.path.startsWith("/reverse"))
            return tiles(request);
        MapTestServer::Reply reply;
        reply.body = R"({"address": {"road": "Export Road", "city": "Testville"}})";
        return reply;
    });

    struct Export {
        QString output;
        int mapSteps = 0; // from the status "Rendering map 1 of N…"
    };
    const auto exportWith = [&](const char *name, const Json &settings) {
        const QString file = dir.filePath(QString::fromLatin1(name) + ".json");
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray::fromStdString(settings.dump()));
        out.close();
        Export done;
        done.output = dir.filePath(QString::fromLatin1(name) + ".mp4");
        // A home of its own: no tile or address kept by an earlier run answers for the server.
        const ToolRun run = runToolAtHome("vp-export", dir.filePath(QStringLiteral("home-") + name),
                                          {folder, done.output, "--settings", file, "--set", "burnMap=true"});
        EXPECT_EQ(run.exitCode, 0) << name << run.out.constData() << run.err.constData();
        const QRegularExpression steps(QStringLiteral("status Rendering map 1 of (\\d+)"));
        if (const QRegularExpressionMatch m = steps.match(QString::fromUtf8(run.out)); m.hasMatch())
            done.mapSteps = m.captured(1).toInt();
        return done;
    };
    const auto requests = [&](bool addresses) {
        int n = 0;
        for (const MapTestServer::Request &r : server.seen())
            n += r.path.startsWith("/reverse") == addresses ? 1 : 0;
        return n;
    };

    // An MBTiles file needs no network: its streets are under the panels whatever the choice.
    const Export gridExport = exportWith("grid", {{"mapTileSource", "none"}});
    const QImage grid = mapCorner(gridExport.output, 1.5);
    ASSERT_FALSE(grid.isNull());
    const QImage streets = mapCorner(
        exportWith("mbtiles", {{"mapTileSource", "mbtiles"}, {"mapMBTilesPath", mbtiles.toStdString()}})
            .output,
        1.5);
    EXPECT_GT(meanDifference(grid, streets), 4.0);
    const QImage gridAgain = mapCorner(exportWith("grid-again", {{"mapTileSource", "none"}}).output, 1.5);
    EXPECT_LT(meanDifference(grid, gridAgain), 1.0); // the same export draws the same picture

    // The online sources, asked only after a yes.
    const Json online = {{"mapTileSource", "custom"},
                         {"mapTileURLTemplate", server.tileTemplate().toStdString()},
                         {"mapGeocoderURL", server.base().toStdString()}};
    exportWith("unanswered", online);
    Json no = online;
    no["mapUseOnlineServices"] = false;
    exportWith("offline", no);
    EXPECT_EQ(server.requests(), 0);
    Json yes = online;
    yes["mapUseOnlineServices"] = true;
    yes["exportMapRefreshInterval"] = 0.2; // the interval the export sheet keeps
    const Export served = exportWith("online", yes);
    EXPECT_GT(requests(false), 0);
    EXPECT_GT(requests(true), 0);
    EXPECT_GT(meanDifference(grid, mapCorner(served.output, 1.5)), 4.0);
    EXPECT_EQ(gridExport.mapSteps, 6);
    EXPECT_EQ(served.mapSteps, 15);

    // No address service: the tiles still come, no address is asked.
    const int addressesBefore = requests(true), tilesBefore = requests(false);
    Json noAddresses = yes;
    noAddresses["mapGeocoderURL"] = "";
    exportWith("no-addresses", noAddresses);
    EXPECT_GT(requests(false), tilesBefore);
    EXPECT_EQ(requests(true), addressesBefore);
}

namespace
{
struct OutputFacts {
    QSize size;
    int frames = 0;
    double seconds = 0; // from output time zero to the last frame's end
};

OutputFacts outputFacts(const QString &path)
{
    OutputFacts facts;
    auto reader = MediaReader::open(path, MediaReader::Mode::Packets);
    if (!reader)
        return facts;
    facts.size = reader->videoSize();
    reader->setTimeRange(MediaTime::zero(), MediaTime::positiveInfinity());
    const ffmpeg::PacketPtr p(av_packet_alloc());
    const AVRational tb = reader->videoStream()->time_base;
    double last = 0;
    while (reader->readPacket(p.get())) {
        if (p->stream_index != reader->videoStream()->index)
            continue;
        ++facts.frames;
        const double at = double(p->pts) * av_q2d(tb);
        last = std::max(last, at + double(p->duration) * av_q2d(tb));
    }
    facts.seconds = last;
    return facts;
}

QStringList partialFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".*partial*")}, QDir::Files | QDir::Hidden);
}
} // namespace

// Damaged camera files as a drive may hold them. Whatever the damage, an export that succeeds
// has the cameras' picture size, is no longer than its range, and tells of every frame of the
// range it lacks; it fails only when nothing can be read.
TEST(VpExport, DamagedFilesNeverGiveABrokenOutputReportedAsSuccess)
{
    using namespace mp4damage;
    struct Case {
        const char *name;
        int minute; // whose front file is damaged
        std::function<bool(const QString &)> damage;
    };
    const std::vector<Case> cases = {
        {"front file cut 1 KB short", 0, [](const QString &f) { return cutShort(f, 1024); }},
        {"damaged hdlr", 0, [](const QString &f) { return flipByte(f, "moov/trak/mdia/hdlr", 16); }},
        {"damaged dinf", 0,
         [](const QString &f) { return renameBox(f, "moov/trak/mdia/minf/dinf", "xxxx"); }},
        {"missing stsd", 0,
         [](const QString &f) { return renameBox(f, "moov/trak/mdia/minf/stbl/stsd", "free"); }},
        {"movie header claiming 900 s", 0,
         [](const QString &f) {
             return setField(f, "moov/mvhd", kMvhdDuration, 900000) &&
                    setField(f, "moov/trak/tkhd", kTkhdDuration, 900000);
         }},
        // The demuxer falls back to a time scale of 1: a frame rate of 1/1024 reached the encoder.
        {"one flipped byte in the media header's time scale", 0,
         [](const QString &f) { return flipByte(f, "moov/trak/mdia/mdhd", 20); }},
        {"header durations of one tick", 0,
         [](const QString &f) {
             return setField(f, "moov/mvhd", kMvhdDuration, 1) &&
                    setField(f, "moov/trak/tkhd", kTkhdDuration, 1) &&
                    setField(f, "moov/trak/mdia/mdhd", kMdhdDuration, 1);
         }},
        {"pictures damaged in the media data", 1,
         [](const QString &f) {
             QByteArray bytes = readAll(f);
             const auto mdat = findBox(bytes, "mdat");
             if (!mdat)
                 return false;
             const qsizetype size = qsizetype(readBe32(bytes, *mdat));
             // The second half of the pictures: no frame there decodes.
             bytes.replace(*mdat + size / 2, size / 2 - 8, QByteArray(size / 2 - 8, char(0)));
             return writeAll(f, bytes);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 12));
        spec.minutes = 2;
        spec.secondsPerMinute = 5;
        spec.fps = 10;
        spec.cameras = {QStringLiteral("front")};
        const QString folder = sample::writeEvent(dir.path(), spec);
        ASSERT_FALSE(folder.isEmpty());
        const QString damaged = QDir(folder).filePath(
            spec.start.addSecs(60 * c.minute).toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) + "-front.mp4");
        ASSERT_TRUE(c.damage(damaged));
        const QString settings = dir.filePath("settings.json");
        {
            QFile f(settings);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("{}"); // a fresh system: every overlay drawn
        }
        const QString out = dir.filePath("out.mp4");
        const ToolRun run = runTool("vp-export", {folder, out, "--settings", settings});
        const Json result = lastJsonLine(run.out);
        EXPECT_EQ(run.exitCode, 0) << run.out.constData() << run.err.constData();
        EXPECT_EQ(result.value("ok", false), true);
        if (run.exitCode != 0)
            continue;
        const OutputFacts facts = outputFacts(out);
        EXPECT_EQ(facts.size, QSize(160, 120));
        // Never longer than the 10 s range.
        EXPECT_LE(facts.seconds, 10.0 + 1e-3);
        const QString warning = QString::fromStdString(result.value("warning", std::string()));
        if (facts.frames < 95) {
            EXPECT_FALSE(warning.isEmpty()) << facts.frames << " frames without a word";
        }
        EXPECT_TRUE(partialFiles(dir.path()).isEmpty());
    }
}

// Stopped by a user or a desktop (TERM, INT, HUP), the export removes its hidden temporary file,
// as a failure does, and dies of the signal.
TEST(VpExport, StoppedBySignalLeavesNoTemporaryFile)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 12));
    spec.minutes = 3;
    spec.secondsPerMinute = 10;
    spec.fps = 30;
    spec.cameras = {QStringLiteral("front")};
    const QString folder = sample::writeEvent(dir.path(), spec);
    ASSERT_FALSE(folder.isEmpty());
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        const QString out = dir.filePath(QStringLiteral("out%1.mp4").arg(signalNumber));
        QProcess process;
        process.start(QStringLiteral(VP_TOOLS_DIR "/vp-export"),
                      {folder, out, "--set", "burnMap=true", "--set", "mapRefreshInterval=0.1"});
        ASSERT_TRUE(process.waitForStarted());
        // Once it says so, the export has created its temporary file.
        QByteArray printed;
        while (!printed.contains("status Preparing overlays") && process.state() == QProcess::Running) {
            process.waitForReadyRead(1000);
            printed += process.readAllStandardOutput();
        }
        ASSERT_EQ(process.state(), QProcess::Running) << printed.constData();
        ::kill(pid_t(process.processId()), SIGSTOP);
        EXPECT_EQ(partialFiles(dir.path()).size(), 1) << "the export is mid-way";
        ::kill(pid_t(process.processId()), signalNumber);
        ::kill(pid_t(process.processId()), SIGCONT);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
        EXPECT_TRUE(partialFiles(dir.path()).isEmpty()) << partialFiles(dir.path()).join(",").toStdString();
        EXPECT_FALSE(QFileInfo::exists(out));
    }
}

} // namespace vp_export_test

namespace vp_export_test
{
// --cameras, --size and --camera-names make a mosaic of the cameras asked for, in their order and
// at their size; a value it cannot use fails with status 1, says which option, and writes nothing.
TEST(VpExport, ExportsAMosaicOfTheCamerasAskedFor)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 12));
    spec.minutes = 1;
    spec.secondsPerMinute = 2;
    spec.fps = 10;
    spec.cameras = {QStringLiteral("front"), QStringLiteral("back"), QStringLiteral("left_repeater"),
                    QStringLiteral("right_repeater")};
    spec.frameNumbers = true;
    spec.telemetry = false;
    const QString folder = sample::writeEvent(dir.path(), spec);
    ASSERT_FALSE(folder.isEmpty());
    auto picture = [](const QString &path) {
        const auto frame =
            FrameGrabber::grab(path, MediaTime::fromSeconds(0.5), FrameGrabber::withTolerance(QSize(), 0.5));
        return frame ? frame->image : QImage();
    };

    const QString all = dir.filePath("all.mp4");
    const ToolRun grid =
        runTool("vp-export", {folder, all, "--cameras", "all", "--size", "640x360", "--camera-names", "off"});
    ASSERT_EQ(grid.exitCode, 0) << grid.out.constData() << grid.err.constData();
    EXPECT_EQ(picture(all).size(), QSize(640, 360));

    // Two cameras side by side in the order given, by label or by the cars' camera name (no
    // overlay, so no band of theirs under the tiles).
    const QString chosen = dir.filePath("chosen.mp4");
    const ToolRun pair = runTool("vp-export", {folder, chosen, "--cameras", "back,Front", "--size", "320x180",
                                               "--set", "burnTimestamp=false"});
    ASSERT_EQ(pair.exitCode, 0) << pair.out.constData() << pair.err.constData();
    const QImage two = picture(chosen);
    ASSERT_EQ(two.size(), QSize(320, 180));
    // Each half holds a 4:3 picture 128 × 96, centred.
    EXPECT_EQ(sample::readCameraCode(two.copy(16, 42, 128, 96)), 1);  // back
    EXPECT_EQ(sample::readCameraCode(two.copy(176, 42, 128, 96)), 0); // front

    // The window's remembered mosaic is not the tool's default: without --cameras the edit's
    // camera is exported at its own size.
    const QString remembered = dir.filePath("remembered.json");
    {
        QFile file(remembered);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"exportCameraMode": "all", "exportMosaicSize": "1280x720"})");
    }
    const QString plain = dir.filePath("plain.mp4");
    const ToolRun edited = runTool("vp-export", {folder, plain, "--settings", remembered});
    ASSERT_EQ(edited.exitCode, 0) << edited.out.constData() << edited.err.constData();
    EXPECT_EQ(picture(plain).size(), spec.size);

    struct Refused {
        QStringList arguments;
        const char *option;
    };
    const std::vector<Refused> refused = {
        {{"--cameras", "sideways"}, "--cameras"},
        {{"--cameras", "Front,front"}, "--cameras"},
        {{"--cameras", ""}, "--cameras"},
        {{"--size", "1921x1080"}, "--size"},
        {{"--size", "8192x4320"}, "--size"},
        {{"--size", "large"}, "--size"},
        {{"--cameras", "all", "--size", "100x100"}, "--size"},
        {{"--camera-names", "maybe"}, "--camera-names"},
        {{"--cameras"}, "--cameras"},
    };
    for (const Refused &r : refused) {
        const QString out = dir.filePath("refused.mp4");
        const ToolRun run = runTool("vp-export", QStringList{folder, out} + r.arguments);
        EXPECT_EQ(run.exitCode, 1) << r.arguments.join(' ').toStdString();
        EXPECT_TRUE(QString::fromStdString(lastJsonLine(run.out).value("error", std::string()))
                        .startsWith(QLatin1String(r.option)))
            << run.out.constData();
        EXPECT_FALSE(QFileInfo::exists(out));
    }
}
} // namespace vp_export_test
