#include "support/ToolRun.h"

#include "sample/SampleFootage.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vp_play_test
{

namespace
{

TEST(VpPlayTest, HeadlessReportsEveryCameraTheSpreadAndTheSeeksAndDumpsPictures)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0));
    spec.minutes = 1;
    spec.secondsPerMinute = 3;
    spec.frameNumbers = true;
    spec.missing = {{QStringLiteral("left_pillar"), 0}};
    const QString event = sample::writeEvent(dir.path(), spec);
    ASSERT_FALSE(event.isEmpty());
    const QString dump = dir.filePath(QStringLiteral("dump"));
    const ToolRun run = runTool(
        "vp-play", {event, "--headless", "--rate", "2", "--seconds", "1.2", "--seeks", "3", "--dump", dump});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject doc = QJsonDocument::fromJson(run.out).object();
    EXPECT_EQ(doc.value("rate").toDouble(), 2.0);
    EXPECT_EQ(doc.value("seconds").toDouble(), 1.2);
    const QJsonObject cameras = doc.value("cameras").toObject();
    EXPECT_EQ(cameras.keys(),
              QStringList({"Front", "Left Repeater", "Rear", "Right Pillar", "Right Repeater"}));
    // How many frames a machine manages in the wall-clock run is a benchmark figure; the report
    // must only show that every camera played and say what it dropped.
    for (const QString &camera : cameras.keys()) {
        const QJsonObject figures = cameras.value(camera).toObject();
        EXPECT_GE(figures.value("presented").toInt(), 1) << camera.toStdString();
        EXPECT_TRUE(figures.contains("dropped")) << camera.toStdString();
    }
    EXPECT_TRUE(doc.contains("maxSpreadFrames"));
    for (const char *key : {"p50", "p95", "max"})
        EXPECT_GT(doc.value("seekMs").toObject().value(key).toDouble(), 0.0) << key;
    EXPECT_GT(doc.value("cpuSeconds").toDouble(), 0.0);
    EXPECT_GT(doc.value("peakRssMB").toDouble(), 0.0);
    const QImage picture(dump + QStringLiteral("/1-RightRepeater.png"));
    EXPECT_EQ(picture.size(), QSize(320, 240));
    EXPECT_TRUE(sample::readFrameNumber(picture).has_value());
}

// The processor time of the playing stretch is the players' own: the threads --busy keeps busy
// (a second of two threads here, two seconds of processor time) and the capacity measurements
// around the stretch are not in it. --sink-size sets the pictures' size and is refused unless it
// is one.
TEST(VpPlayTest, ThePlayingStretchsProcessorTimeLeavesTheLoadOut)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0));
    spec.minutes = 1;
    spec.secondsPerMinute = 2;
    const QString event = sample::writeEvent(dir.path(), spec);
    ASSERT_FALSE(event.isEmpty());
    const ToolRun run = runTool("vp-play", {event, "--headless", "--rate", "1", "--seconds", "1", "--busy", "2",
                                            "--sink-size", "300x200"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject doc = QJsonDocument::fromJson(run.out).object();
    EXPECT_EQ(doc.value("sinkSize").toString(), "300x200");
    const double playing = doc.value("playingCpuSeconds").toDouble(-1);
    EXPECT_GT(playing, 0.0);
    EXPECT_LT(playing, 1.5) << "the load's two seconds are not counted";
    EXPECT_LT(playing, doc.value("cpuSeconds").toDouble());
    EXPECT_GT(doc.value("playingCpuMsPerFrameShown").toDouble(), 0.0);
    // How often the players' threads woke while they played, per frame shown.
    EXPECT_GT(doc.value("wakeupsPerFrameShown").toDouble(-1), 0.0);

    for (const char *size : {"12x4", "640", "axb", "640x480x2", "9000x100"}) {
        const ToolRun refused = runTool("vp-play", {event, "--headless", "--sink-size", size});
        EXPECT_EQ(refused.exitCode, 2) << size;
        EXPECT_TRUE(refused.err.contains("--sink-size")) << size;
    }
}

// Processes that keep every core busy for as long as the object lives.
class BusyProcesses
{
  public:
    explicit BusyProcesses(int count)
    {
        for (int i = 0; i < count; ++i) {
            m_processes.push_back(std::make_unique<QProcess>());
            m_processes.back()->start(QStringLiteral("sha256sum"), {QStringLiteral("/dev/zero")});
            m_processes.back()->waitForStarted();
        }
    }
    ~BusyProcesses()
    {
        for (auto &p : m_processes) {
            p->kill();
            p->waitForFinished();
        }
    }
    BusyProcesses(const BusyProcesses &) = delete;
    BusyProcesses &operator=(const BusyProcesses &) = delete;

  private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

TEST(VpPlayTest, ADumpHoldsTheSixPicturesOfOneInstantOnABusyMachine)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0));
    spec.minutes = 1;
    spec.secondsPerMinute = 6; // more than the run plays at 4x
    spec.frameNumbers = true;
    const QString event = sample::writeEvent(dir.path(), spec);
    ASSERT_FALSE(event.isEmpty());
    const QString dump = dir.filePath(QStringLiteral("dump"));
    ToolRun run;
    {
        const BusyProcesses busy(std::max(2, QThread::idealThreadCount()));
        run = runTool("vp-play", {event, "--headless", "--rate", "4", "--seconds", "1", "--dump", dump,
                                  "--dump-every", "125"});
    }
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Every instant's six pictures, by the frame numbers drawn into them: the cameras put up the
    // frames of one instant together, and a frame belongs to an instant within half a frame of
    // it, so the six lie at most one frame apart. Pictures read one camera after another, with
    // the machine this busy, lie tens of frames apart at 4x.
    const QRegularExpression name(QStringLiteral("^(\\d{4}ms)-(\\w+)\\.png$"));
    std::map<QString, std::vector<int>> numbersOf;
    for (const QString &file : QDir(dump).entryList(QDir::Files)) {
        const QRegularExpressionMatch match = name.match(file);
        ASSERT_TRUE(match.hasMatch()) << file.toStdString();
        const QImage picture(QDir(dump).filePath(file));
        EXPECT_EQ(picture.size(), QSize(320, 240)) << file.toStdString();
        const std::optional<int> number = sample::readFrameNumber(picture);
        ASSERT_TRUE(number.has_value()) << file.toStdString();
        numbersOf[match.captured(1)].push_back(*number);
    }
    ASSERT_FALSE(numbersOf.empty());
    for (const auto &[instant, numbers] : numbersOf) {
        ASSERT_EQ(numbers.size(), 6u) << instant.toStdString();
        const auto [lo, hi] = std::minmax_element(numbers.begin(), numbers.end());
        EXPECT_LE(*hi - *lo, 1) << instant.toStdString() << ": frames " << *lo << " to " << *hi;
    }
}

TEST(VpPlayTest, TheCommandLineTellsItsFlagsAndRefusesAnIntervalBelowOneMillisecond)
{
    QTemporaryDir dir;
    struct Case {
        QStringList args;
        int exitCode;
        QByteArray out; // printed on standard output
    };
    const Case cases[] = {
        {{"--help"}, 0, "--dump-every MS"},
        {{"-h"}, 0, "--dump-every MS"},
        {{dir.path(), "--headless", "--dump", dir.path(), "--dump-every", "0"}, 2, ""},
        {{dir.path(), "--headless", "--dump-every", "soon"}, 2, ""},
        {{dir.path(), "--headless", "--dump-every"}, 2, ""},
    };
    for (const Case &c : cases) {
        const ToolRun run = runTool("vp-play", c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.out.contains(c.out)) << c.args.join(' ').toStdString();
    }
}

TEST(VpPlayTest, AFolderWithoutCamerasIsAnError)
{
    QTemporaryDir dir;
    const ToolRun run = runTool("vp-play", {dir.path(), "--headless", "--seconds", "1"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(QJsonDocument::fromJson(run.out).object().contains("error"));
}

} // namespace

} // namespace vp_play_test
