// An event whose camera files the car encrypted, read by every tool beside its plain twin: with
// the keys in the user's key store each reader gives what it gives on the plain files (telemetry,
// moments, the pictures of an export, a mosaic and a reel); without them each says the files are
// locked and none calls them damaged.

#include "platform/crypt/ClipKeyStore.h"
#include "sample/SampleFootage.h"
#include "support/DecodedVideo.h"
#include "support/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace encrypted_event_tools_test
{

namespace
{

bool copyFolder(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    for (const QString &name : QDir(from).entryList(QDir::Files))
        if (!QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name))
            return false;
    return true;
}

// Two events alike but for their camera files' encryption, and two homes: one holding the keys.
class EncryptedEventTools : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2026, 7, 14), QTime(17, 20, 0));
        // A drive with moments needs a minute of footage; three cameras keep it small.
        spec.minutes = 2;
        spec.secondsPerMinute = 30;
        spec.fps = 10;
        spec.cameras = {QStringLiteral("front"), QStringLiteral("back"), QStringLiteral("left_repeater")};
        spec.frameNumbers = true;
        spec.drive = sample::DriveKind::moments;
        QString error;
        s_plain = sample::writeEvent(s_dir->filePath("plain/TeslaCam/SavedClips"), spec, &error);
        ASSERT_FALSE(s_plain.isEmpty()) << error.toStdString();
        s_encrypted = s_dir->filePath("encrypted/TeslaCam/SavedClips/") + QDir(s_plain).dirName();
        ASSERT_TRUE(copyFolder(s_plain, s_encrypted));
        const auto keys = sample::encryptEventFolder(s_encrypted, 11, &error);
        ASSERT_EQ(keys.size(), 6u) << error.toStdString();
        QFile keysFile(s_dir->filePath("keys.json"));
        ASSERT_TRUE(keysFile.open(QIODevice::WriteOnly));
        keysFile.write(sample::keysDocument(keys));
        keysFile.close();
        std::vector<ClipKeyStore::Entry> entries;
        for (const auto &key : keys) {
            ClipKeyStore::Entry entry;
            entry.name = {key.vin, key.keyId, key.timestamp, key.wrappedKey};
            std::memcpy(entry.key.data(), key.key.constData(), entry.key.size());
            entries.push_back(entry);
        }
        ClipKeyStore store(s_dir->filePath("home/.local/share/Vantorel Pro/keys/clip-keys.json"));
        ASSERT_TRUE(store.add(entries));
        QDir().mkpath(s_dir->filePath("locked-home"));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static QString home() { return s_dir->filePath("home"); }
    static QString lockedHome() { return s_dir->filePath("locked-home"); }
    static QString out(const QString &name) { return s_dir->filePath(name); }

    // A tool's output with each event's folder put as one word, so the twins' outputs compare.
    static QByteArray withoutFolders(QByteArray text)
    {
        text.replace(s_plain.toUtf8(), "EVENT");
        text.replace(s_encrypted.toUtf8(), "EVENT");
        return text;
    }

    // The share of a picture's pixels that differ visibly (by more than 8 levels in a channel).
    static double visiblyDifferent(const QImage &a, const QImage &b)
    {
        if (a.size() != b.size())
            return 1;
        int count = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                if (std::abs(qRed(p) - qRed(q)) > 8 || std::abs(qGreen(p) - qGreen(q)) > 8 ||
                    std::abs(qBlue(p) - qBlue(q)) > 8)
                    ++count;
            }
        return double(count) / (a.width() * a.height());
    }

    // Every picture of the two videos, at the same times. `exact`: the same to the bit; otherwise
    // the same to the eye (the mosaic's encoder does not code a picture alike to the bit twice
    // when some of its tiles hold no camera, plain files or not).
    static void expectSamePictures(const QString &plainVideo, const QString &encryptedVideo, bool exact = true)
    {
        const decodedvideo::Decoded a = decodedvideo::decode(plainVideo);
        const decodedvideo::Decoded b = decodedvideo::decode(encryptedVideo);
        ASSERT_FALSE(a.frames.empty());
        ASSERT_EQ(a.frames.size(), b.frames.size());
        EXPECT_EQ(a.times, b.times);
        for (size_t i = 0; i < a.frames.size(); ++i) {
            if (exact)
                ASSERT_EQ(a.frames[i], b.frames[i]) << "picture " << i;
            else
                ASSERT_LT(visiblyDifferent(a.frames[i], b.frames[i]), 0.001) << "picture " << i;
        }
    }

    static QTemporaryDir *s_dir;
    static QString s_plain;
    static QString s_encrypted;
};

QTemporaryDir *EncryptedEventTools::s_dir = nullptr;
QString EncryptedEventTools::s_plain;
QString EncryptedEventTools::s_encrypted;

} // namespace

TEST_F(EncryptedEventTools, InspectorsReadWhatTheyReadOnThePlainEvent)
{
    for (const char *what : {"telemetry", "moments", "timeline"}) {
        SCOPED_TRACE(what);
        const ToolRun plain = runToolAtHome("vp-inspect", home(), {QString::fromLatin1(what), s_plain});
        const ToolRun encrypted = runToolAtHome("vp-inspect", home(), {QString::fromLatin1(what), s_encrypted});
        ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
        ASSERT_EQ(encrypted.exitCode, 0) << encrypted.err.toStdString();
        EXPECT_GT(plain.out.size(), 100);
        EXPECT_EQ(withoutFolders(encrypted.out), withoutFolders(plain.out));
    }
    const Json event = lastJsonLine(runToolAtHome("vp-inspect", home(), {"event", s_encrypted}).out);
    for (const auto &[label, camera] : event["cameras"].items())
        for (const Json &file : camera["encryption"]) {
            EXPECT_TRUE(file["encrypted"].get<bool>()) << label;
            EXPECT_EQ(file["key"], "present") << label;
        }
}

TEST_F(EncryptedEventTools, ExportsMosaicsAndReelsShowThePlainPictures)
{
    struct Case {
        const char *name;
        QStringList arguments;
        bool exact = true;
    };
    const std::vector<Case> cases = {
        {"export", {}},
        // Nothing drawn: the packets are copied as they are, from the decryption.
        {"pass-through",
         {"--set", "burnTelemetryBar=false", "--set", "burnGMeter=false", "--set", "burnZBounce=false", "--set",
          "burnEnergyBar=false", "--set", "burnMap=false", "--set", "burnTimestamp=false", "--set",
          "blurLicensePlates=false", "--set", "burnPromoBadge=false", "--set", "burnHUD=false"}},
        {"mosaic", {"--cameras", "all", "--size", "320x180"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString plainOut = out(QStringLiteral("plain-%1.mp4").arg(c.name));
        const QString encryptedOut = out(QStringLiteral("encrypted-%1.mp4").arg(c.name));
        const ToolRun plain = runToolAtHome("vp-export", home(), QStringList{s_plain, plainOut} + c.arguments);
        const ToolRun encrypted = runToolAtHome("vp-export", home(), QStringList{s_encrypted, encryptedOut} + c.arguments);
        ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString() << plain.out.toStdString();
        ASSERT_EQ(encrypted.exitCode, 0) << encrypted.err.toStdString() << encrypted.out.toStdString();
        expectSamePictures(plainOut, encryptedOut, c.exact);
    }

    for (const QString &folder : {s_plain, s_encrypted}) {
        const QString store = out(folder == s_plain ? "plain-reels.json" : "encrypted-reels.json");
        const ToolRun sent = runToolAtHome("vp-reel", home(),
                                           {"send", "--store", store, "--event", folder, "--in", "0.5", "--out", "3"});
        ASSERT_EQ(sent.exitCode, 0) << sent.err.toStdString();
        const ToolRun exported = runToolAtHome(
            "vp-reel", home(),
            {"export", "--store", store, "--name", "My Highlights", "--map", "none", "--root", folder,
             out(folder == s_plain ? "plain-reel.mp4" : "encrypted-reel.mp4")});
        ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString() << exported.out.toStdString();
    }
    expectSamePictures(out("plain-reel.mp4"), out("encrypted-reel.mp4"));
}

TEST_F(EncryptedEventTools, WithoutTheKeysEveryToolSaysTheFilesAreLocked)
{
    const Json event = lastJsonLine(runToolAtHome("vp-inspect", lockedHome(), {"event", s_encrypted}).out);
    int files = 0;
    for (const auto &[label, camera] : event["cameras"].items())
        for (const Json &file : camera["encryption"]) {
            ++files;
            EXPECT_TRUE(file["encrypted"].get<bool>()) << label;
            EXPECT_EQ(file["key"], "missing") << label;
        }
    EXPECT_EQ(files, 6);

    const ToolRun exported = runToolAtHome("vp-export", lockedHome(), {s_encrypted, out("locked.mp4")});
    const QByteArray said = exported.out + exported.err;
    EXPECT_NE(exported.exitCode, 0) << said.toStdString();
    EXPECT_TRUE(said.contains("-front.mp4")) << "the locked files are named: " << said.toStdString();
    EXPECT_TRUE(said.contains("ncrypted")) << said.toStdString();
    EXPECT_FALSE(said.toLower().contains("damaged")) << said.toStdString();
    EXPECT_FALSE(QFile::exists(out("locked.mp4")));
}

} // namespace encrypted_event_tools_test
