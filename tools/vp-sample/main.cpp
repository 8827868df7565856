// vp-sample: writes a sample TeslaCam library of real H.264 footage with telemetry.
//   vp-sample OUTDIR [--events N] [--minutes M] [--seconds S] [--size WxH] [--fps F] [--seed K]
//                    [--size-of CAMERA=WxH]... [--frame-numbers] [--bitrate BPS] [--moments | --calm]
//                    [--encrypted KEYS.json]
//   vp-sample OUTDIR --recent-minutes N [--seconds S] [--size WxH] [--fps F] [--seed K] [--samples-per-minute P]
// Exit status 0 on success; 1 with a message on standard error otherwise.

#include "platform/AppPools.h"
#include "platform/FileSizeLimit.h"
#include "platform/ToolName.h"
#include "sample/SampleFootage.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <optional>

namespace
{

// Prints the message on stderr after the tool's name and returns 1, so a caller can write `return
// failWith(...)` to end main with the failure status.
int failWith(const QString &message)
{
    QTextStream(stderr) << toolname::name() << ": " << message << Qt::endl;
    return 1;
}

// Gives nullopt when the text is not a whole number or lies outside the inclusive range lo..hi;
// "--events 0" fails the lower bound and "2.5" fails toInt. An option that was not given and has
// no default yields empty text, which also fails.
std::optional<int> intOption(const QCommandLineParser &parser, const QString &name, int lo, int hi)
{
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok || value < lo || value > hi)
        return std::nullopt;
    return value;
}

std::optional<double> doubleOption(const QCommandLineParser &parser, const QString &name, double lo,
                                   double hi)
{
    bool ok = false;
    const double value = parser.value(name).toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < lo || value > hi)
        return std::nullopt;
    return value;
}

// "WxH" with even sides from 16 to 4096.
std::optional<QSize> sizeArgument(const QString &text)
{
    // At most four digits per side keeps toInt far from overflow; "640x480" passes, "641x480"
    // fails the even test and "12x12" fails the minimum.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,4})x(\\d{1,4})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QSize size(match.captured(1).toInt(), match.captured(2).toInt());
    if (size.width() < 16 || size.height() < 16 || size.width() > 4096 || size.height() > 4096 ||
        size.width() % 2 || size.height() % 2)
        return std::nullopt;
    return size;
}

// --recent-minutes: the RecentClips folder alone.
int writeRecent(const QCommandLineParser &parser, const QString &outDir)
{
    // Options that only shape event libraries are rejected, not silently ignored. isSet is true
    // only for options given on the command line, so the defaults of --events, --minutes and
    // --bitrate never trigger this.
    for (const char *other : {"events", "minutes", "size-of", "frame-numbers", "bitrate", "moments", "calm",
                              "encrypted"})
        if (parser.isSet(QString::fromLatin1(other)))
            return failWith(QStringLiteral("--recent-minutes does not take --%1").arg(QLatin1String(other)));
    // The spec starts with its own defaults; only secondsPerMinute's default is read, as the
    // fallback below.
    sample::RecentClipsSpec spec;
    const auto count = intOption(parser, QStringLiteral("recent-minutes"), 1, 20160);
    if (!count)
        return failWith(QStringLiteral("--recent-minutes must be a whole number from 1 to 20160"));
    // --seconds carries the event mode's default of 3, so it is read only when given explicitly;
    // otherwise RecentClipsSpec's own per-minute length is kept.
    const auto secondsValue = parser.isSet(QStringLiteral("seconds"))
                                  ? doubleOption(parser, QStringLiteral("seconds"), 0.1, 60)
                                  : std::optional<double>(spec.secondsPerMinute);
    if (!secondsValue)
        return failWith(QStringLiteral("--seconds must be a number from 0.1 to 60"));
    const auto fpsValue = doubleOption(parser, QStringLiteral("fps"), 1, 120);
    if (!fpsValue)
        return failWith(QStringLiteral("--fps must be a number from 1 to 120"));
    // Unless given, this reads the option's default text "2160".
    const auto samples = intOption(parser, QStringLiteral("samples-per-minute"), 1, 20000);
    if (!samples)
        return failWith(QStringLiteral("--samples-per-minute must be a whole number from 1 to 20000"));
    const auto frameSize = sizeArgument(parser.value(QStringLiteral("size")));
    if (!frameSize)
        return failWith(QStringLiteral("--size needs even width and height from 16 to 4096, like 640x480"));
    bool seedOk = false;
    // toUInt accepts the whole unsigned 32-bit range; a minus sign or a larger number fails.
    spec.seed = parser.value(QStringLiteral("seed")).toUInt(&seedOk);
    if (!seedOk)
        return failWith(QStringLiteral("--seed must be a whole number from 0 to 4294967295"));
    spec.minutes = *count;
    spec.secondsPerMinute = *secondsValue;
    spec.fps = *fpsValue;
    spec.samplesPerMinute = *samples;
    spec.size = *frameSize;
    QString error;
    // An empty folder path means failure; when no error text came back, a generic message still
    // gives status 1. On success the one folder is printed.
    const QString folder = sample::writeRecentClips(outDir, spec, &error);
    if (folder.isEmpty())
        return failWith(error.isEmpty() ? QStringLiteral("nothing was written") : error);
    QTextStream(stdout) << folder << Qt::endl;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Set before anything can fail, so every failWith message carries the name; argv[0] is passed
    // only when argc says it exists.
    toolname::set(argc > 0 ? argv[0] : nullptr, "vp-sample");
    filesizelimit::failWritesInsteadOfEnding();
    QCoreApplication app(argc, argv);
    AppPools pools;
    QCoreApplication::setApplicationName(QStringLiteral("vp-sample"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes OUTDIR/TeslaCam/{SavedClips,SentryClips,RecentClips}/<event>/ folders with six "
        "cameras of H.264 footage, telemetry in the front camera and an event.json."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("OUTDIR"), QStringLiteral("Folder that receives TeslaCam/."));
    const QCommandLineOption events(QStringLiteral("events"), QStringLiteral("Number of events (1-1000)."),
                                    QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption minutes(QStringLiteral("minutes"),
                                     QStringLiteral("Minute files per camera (1-60)."), QStringLiteral("M"),
                                     QStringLiteral("2"));
    const QCommandLineOption seconds(QStringLiteral("seconds"),
                                     QStringLiteral("Length of each minute file in seconds (0.1-60)."),
                                     QStringLiteral("S"), QStringLiteral("3"));
    const QCommandLineOption size(QStringLiteral("size"), QStringLiteral("Frame size, even numbers 16-4096."),
                                  QStringLiteral("WxH"), QStringLiteral("160x120"));
    const QCommandLineOption fps(QStringLiteral("fps"), QStringLiteral("Frames per second (1-120)."),
                                 QStringLiteral("F"), QStringLiteral("36"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of picture and drive."),
                                  QStringLiteral("K"), QStringLiteral("1"));
    const QCommandLineOption frameNumbers(
        QStringLiteral("frame-numbers"),
        QStringLiteral("Draw each frame's source frame number as a block code."));
    const QCommandLineOption bitRate(
        QStringLiteral("bitrate"),
        QStringLiteral(
            "Average bit rate in bits/s with camera-like grain (0: small constant-quality files)."),
        QStringLiteral("BPS"), QStringLiteral("0"));
    const QCommandLineOption moments(
        QStringLiteral("moments"),
        QStringLiteral(
            "Drive a minute that holds known moments: a braking at 0.5 g, a swerve to the left, an "
            "Autopilot hand-over with the brake, a sudden stop and the save moment (2 minutes of "
            "30 s unless --minutes or --seconds say otherwise)."));
    const QCommandLineOption calm(
        QStringLiteral("calm"),
        QStringLiteral("Drive a minute without any moment (and write no event.json)."));
    const QCommandLineOption sizeOf(
        QStringLiteral("size-of"),
        QStringLiteral("One camera's frame size, when it differs from --size (repeatable; CAMERA is a "
                       "file name's camera: front, back, left_repeater, right_repeater, left_pillar, "
                       "right_pillar)."),
        QStringLiteral("CAMERA=WxH"));
    const QCommandLineOption encrypted(
        QStringLiteral("encrypted"),
        QStringLiteral("Encrypt every camera file as the cars do since software 2026.20, each under a key "
                       "of its own, and write the keys to KEYS.json (the keys file \"Import Keys…\" reads)."),
        QStringLiteral("KEYS.json"));
    const QCommandLineOption recentMinutes(
        QStringLiteral("recent-minutes"),
        QStringLiteral("Write N loose minutes of six cameras into OUTDIR/TeslaCam/RecentClips instead of "
                       "events (1-20160; the cars keep up to 1440 there): --seconds of video per minute "
                       "(default 4), the front camera carrying a real minute's telemetry in that time."),
        QStringLiteral("N"));
    const QCommandLineOption samplesPerMinute(
        QStringLiteral("samples-per-minute"),
        QStringLiteral("Telemetry messages in each front file of --recent-minutes (1-20000; default 2160, "
                       "a real minute)."),
        QStringLiteral("P"), QStringLiteral("2160"));
    // Options made without a value name (frame-numbers, moments, calm) are flags: only isSet
    // matters for them.
    parser.addOptions({events, minutes, seconds, size, sizeOf, fps, seed, frameNumbers, bitRate, moments, calm,
                       encrypted, recentMinutes, samplesPerMinute});

    // parse() instead of process(): bad arguments must give status 1 and a message, not Qt's exit.
    if (!parser.parse(QCoreApplication::arguments()))
        return failWith(parser.errorText());
    // The parser's text names the tool by the path it was started by: the name alone instead.
    if (parser.isSet(QStringLiteral("help")))
        return toolname::printHelp(
            parser.helpText().replace(QCoreApplication::arguments().constFirst(), toolname::name()));
    // The output folder is the one positional argument; none or several are an error.
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        return failWith(QStringLiteral("expected exactly one OUTDIR (see --help)"));

    // --recent-minutes is a separate mode with its own checks, and none of the event options below
    // are read.
    if (parser.isSet(recentMinutes))
        return writeRecent(parser, positional.first());

    sample::LibrarySpec spec;
    if (parser.isSet(moments) && parser.isSet(calm))
        return failWith(QStringLiteral("--moments and --calm exclude each other"));
    // With neither flag, spec.drive keeps the LibrarySpec default.
    const bool scripted = parser.isSet(moments) || parser.isSet(calm);
    if (scripted) {
        spec.drive = parser.isSet(moments) ? sample::DriveKind::moments : sample::DriveKind::calm;
    }
    const auto eventCount = intOption(parser, QStringLiteral("events"), 1, 1000);
    if (!eventCount)
        return failWith(QStringLiteral("--events must be a whole number from 1 to 1000"));
    // Not const: a scripted drive may replace these defaults further down.
    auto minuteCount = intOption(parser, QStringLiteral("minutes"), 1, 60);
    if (!minuteCount)
        return failWith(QStringLiteral("--minutes must be a whole number from 1 to 60"));
    auto secondsValue = doubleOption(parser, QStringLiteral("seconds"), 0.1, 60);
    if (!secondsValue)
        return failWith(QStringLiteral("--seconds must be a number from 0.1 to 60"));
    const auto fpsValue = doubleOption(parser, QStringLiteral("fps"), 1, 120);
    if (!fpsValue)
        return failWith(QStringLiteral("--fps must be a number from 1 to 120"));
    bool seedOk = false;
    const uint seedValue = parser.value(seed).toUInt(&seedOk);
    if (!seedOk)
        return failWith(QStringLiteral("--seed must be a whole number from 0 to 4294967295"));

    const auto frameSize = sizeArgument(parser.value(size));
    if (!frameSize)
        return failWith(QStringLiteral("--size needs even width and height from 16 to 4096, like 640x480"));
    // Each value is split at its first '='. equals > 0 needs a camera name before it; with no '=',
    // left(-1) returns the whole text, and cameraSize is nullopt anyway. A later --size-of for the
    // same camera overwrites an earlier one.
    for (const QString &value : parser.values(sizeOf)) {
        const qsizetype equals = value.indexOf(QLatin1Char('='));
        const QString camera = value.left(equals);
        const auto cameraSize = equals > 0 ? sizeArgument(value.mid(equals + 1)) : std::nullopt;
        if (!sample::cameraSuffixes().contains(camera) || !cameraSize)
            return failWith(QStringLiteral("--size-of must look like front=2896x1876: a camera of %1 and "
                                           "even width and height from 16 to 4096")
                                .arg(sample::cameraSuffixes().join(QStringLiteral(", "))));
        spec.sizeOf[camera] = *cameraSize;
    }

    // A scripted drive lasts a minute: unless told otherwise, two files of half a minute.
    if (scripted && !parser.isSet(minutes) && !parser.isSet(seconds)) {
        minuteCount = 2;
        secondsValue = 30.0;
    }
    // "--moments --minutes 1" leaves --seconds at its default 3, giving 1 × 3 = 3 s, which fails;
    // the scripted default of 2 × 30 = 60 s matches the 60 s the message names.
    if (scripted && *minuteCount * *secondsValue < sample::kScriptedDriveSeconds)
        return failWith(QStringLiteral("--moments and --calm need at least 60 seconds of footage"));
    spec.events = *eventCount;
    spec.minutes = *minuteCount;
    spec.secondsPerMinute = *secondsValue;
    spec.fps = *fpsValue;
    spec.size = *frameSize;
    spec.seed = seedValue;
    spec.frameNumbers = parser.isSet(frameNumbers);
    bool bitRateOk = false;
    // Parsed as 64-bit and checked after; 0 selects the small constant-quality files the help
    // describes.
    spec.bitRate = parser.value(bitRate).toLongLong(&bitRateOk);
    if (!bitRateOk || spec.bitRate < 0 || spec.bitRate > 200'000'000)
        return failWith(QStringLiteral("--bitrate must be a whole number of bits/s from 0 to 200000000"));

    QString error;
    // Returns the event folders written; an empty list is treated as failure.
    const QStringList written = sample::writeLibrary(positional.first(), spec, &error);
    if (written.isEmpty())
        return failWith(error.isEmpty() ? QStringLiteral("nothing was written") : error);
    // Encryption runs only after every folder is written, folder by folder with the footage's
    // seed. A folder that yields no keys ends the run with status 1 before the keys file is
    // written, while earlier folders stay encrypted.
    if (parser.isSet(encrypted)) {
        std::vector<sample::EncryptedFileKey> keys;
        for (const QString &folder : written) {
            const auto folderKeys = sample::encryptEventFolder(folder, spec.seed, &error);
            if (folderKeys.empty())
                return failWith(error.isEmpty() ? QStringLiteral("%1 holds no camera file").arg(folder) : error);
            keys.insert(keys.end(), folderKeys.begin(), folderKeys.end());
        }
        // Truncate replaces an older keys file; the flush result is checked so a failed buffered
        // write also gives status 1.
        QFile file(parser.value(encrypted));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(sample::keysDocument(keys)) < 0 || !file.flush())
            return failWith(QStringLiteral("could not write %1").arg(parser.value(encrypted)));
    }
    // The folders are printed only once writing, and encryption when asked, have all succeeded.
    QTextStream out(stdout);
    for (const QString &folder : written)
        out << folder << Qt::endl;
    return 0;
}
