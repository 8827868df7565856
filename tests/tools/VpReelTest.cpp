// vp-reel list and export on a store with one reel of a small generated event.

#include "highlights/CompilationStore.h"
#include "platform/Json.h"
#include "platform/MediaProbe.h"
#include "platform/Paths.h"
#include "sample/SampleFootage.h"
#include "support/ReadOnlyFolder.h"
#include "support/SpecialFiles.h"
#include "support/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

#include <gtest/gtest.h>

namespace vp_reel_test
{

namespace
{
// A build with a sanitizer reserves terabytes of address space for its shadow memory at start:
// no program of it starts under a cap on address space.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
// Compilers that offer __has_feature but not the __SANITIZE_ macros are checked here, so an
// address, thread or memory sanitizer build found this way also skips the address-space cap.
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif
#else
// Without __has_feature only the macros above can mark a sanitizer build, so the build is treated
// as a plain one and the cap applies.
constexpr bool kSanitizerBuild = false;
#endif

// A home of its own, so the machine's own defaults and reels play no part. `memoryLimit`: the
// most address space the tool may take, in bytes (0: no limit; not applied in a sanitizer build).
ToolRun runReel(const QString &home, const QStringList &args, rlim_t memoryLimit = 0)
{
    ToolStart start;
    // Each run gets homeEnvironment(home) as its whole environment, so a test can reuse one home
    // across runs and see what earlier runs left there.
    start.env = homeEnvironment(home);
    // The setrlimit call is not made here but in the childSetup callback handed to runTool, and it
    // is left out when the limit is 0 or the build has a sanitizer.
    if (memoryLimit > 0 && !kSanitizerBuild)
        start.childSetup = [memoryLimit] {
            // Soft and hard limits are both set to the cap, so the tool cannot raise its own soft
            // limit again; with rlim_t(3) << 30 that is 3,221,225,472 bytes.
            const rlimit limit{memoryLimit, memoryLimit};
            setrlimit(RLIMIT_AS, &limit);
        };
    return runTool("vp-reel", args, start);
}
// A one-minute event of `seconds` seconds from 2 March 2024 at 8:00 below `parent`: its front
// camera, and its back camera when asked.
QString writeOneMinute(const QString &parent, double seconds, bool back, QString *error = nullptr)
{
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 2), QTime(8, 0, 0));
    spec.minutes = 1;
    // Each minute of footage lasts only this many seconds, so writeOneMinute(…, 2, …) gives a
    // two-second event, which is the length the exports below are measured against.
    spec.secondsPerMinute = seconds;
    spec.fps = 10;
    // Only the cameras listed are written, and clips name the front camera as "Front" when they
    // refer to it.
    spec.cameras = QStringList{QStringLiteral("front")};
    if (back)
        spec.cameras.append(QStringLiteral("back"));
    return sample::writeEvent(parent, spec, error);
}
} // namespace

TEST(VpReel, ListsAndExportsAReel)
{
    QTemporaryDir dir;
    QString error;
    const QString folder = writeOneMinute(dir.path(), 2, false, &error);
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
    const QString storePath = dir.filePath(QStringLiteral("store/compilations.json"));
    QUuid id;
    {
        CompilationStore store(storePath);
        // The reel's name holds a slash, and the tool must find it by that exact name through
        // --name.
        id = store.createCompilation(QStringLiteral("Morning / run")).id;
        CompilationClip clip;
        clip.id = QUuid::createUuid();
        clip.eventFolderPath = folder;
        clip.cameraLabel = QStringLiteral("Front");
        // A one-second range from 0.5 s to 1.5 s of the two-second event, so the export below
        // should last 1.0 s.
        clip.inSeconds = 0.5;
        clip.outSeconds = 1.5;
        clip.burnTimestamp = true;
        store.addClip(clip, id);
    }
    QFile file(storePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // These bytes are the reference for list, which must print the store file unchanged with one
    // newline added.
    const QByteArray bytes = file.readAll();

    const QString home = dir.filePath(QStringLiteral("home"));
    const ToolRun list = runReel(home, {QStringLiteral("list"), QStringLiteral("--store"), storePath});
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    EXPECT_EQ(list.out, bytes + "\n");
    // A store file that does not exist lists as an empty JSON array rather than as an error.
    const ToolRun none =
        runReel(home, {QStringLiteral("list"), QStringLiteral("--store"), dir.filePath("nothing.json")});
    EXPECT_EQ(none.out, QByteArray("[]\n"));

    const QString out = dir.filePath(QStringLiteral("reel.mp4"));
    // --name picks the reel and --root gives the folder its clips' events are sought under; the
    // output file is the last, positional argument.
    const ToolRun exported = runReel(home, {QStringLiteral("export"), QStringLiteral("--store"), storePath,
                                            QStringLiteral("--name"), QStringLiteral("Morning / run"),
                                            QStringLiteral("--root"), dir.path(), out});
    ASSERT_EQ(exported.exitCode, 0) << exported.out.toStdString() << exported.err.toStdString();
    // The export reports line by line: the two status lines in this order first, progress lines
    // after them, and a result line last.
    const QList<QByteArray> lines = exported.out.trimmed().split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("status: Loading telemetry\u2026").toUtf8());
    EXPECT_EQ(lines[1], QStringLiteral("status: Building composition\u2026").toUtf8());
    EXPECT_TRUE(exported.out.contains("progress: "));
    EXPECT_TRUE(lines.last().startsWith("result: completed"));
    // The 0.11 s tolerance allows about one frame either way, since a frame lasts 0.1 s at the
    // event's 10 fps.
    EXPECT_NEAR(MediaProbe::probe(out).duration.seconds(), 1.0, 0.11);

    // Without --root, the events of the library of the settings file given, and only those.
    const QString settings = dir.filePath(QStringLiteral("settings.json"));
    const QStringList fromLibrary = {
        QStringLiteral("export"),        QStringLiteral("--store"),    storePath, QStringLiteral("--name"),
        QStringLiteral("Morning / run"), QStringLiteral("--settings"), settings,  out};
    // With --settings and no --root, the clip's event must be in that settings file's library, and
    // nothing has been imported yet, so the export exits with 1.
    EXPECT_EQ(runReel(home, fromLibrary).exitCode, 1) << "no library yet";
    // vp-library is run directly from the folder VP_TOOLS_DIR names, to import the events under
    // dir into the library of the same settings file.
    QProcess import;
    import.start(QStringLiteral(VP_TOOLS_DIR "/vp-library"),
                 {QStringLiteral("import"), settings, dir.path()});
    ASSERT_TRUE(import.waitForFinished(60000));
    ASSERT_EQ(import.exitCode(), 0) << import.readAllStandardError().toStdString();
    // The first export's file is removed, so the probe below measures what this run wrote.
    QFile::remove(out);
    const ToolRun library = runReel(home, fromLibrary);
    ASSERT_EQ(library.exitCode, 0) << library.out.toStdString() << library.err.toStdString();
    EXPECT_NEAR(MediaProbe::probe(out).duration.seconds(), 1.0, 0.11);

    // A fresh random id matches no reel, so the export fails and writes a JSON error object to
    // standard error.
    const ToolRun byId =
        runReel(home, {QStringLiteral("export"), QStringLiteral("--store"), storePath, QStringLiteral("--id"),
                       QUuid::createUuid().toString(QUuid::WithoutBraces), out});
    EXPECT_EQ(byId.exitCode, 1);
    EXPECT_TRUE(byId.err.contains("\"error\""));
    // Without --name or --id the tool cannot pick a reel and must end with a nonzero code.
    const ToolRun usage =
        runReel(home, {QStringLiteral("export"), QStringLiteral("--store"), storePath, out});
    EXPECT_NE(usage.exitCode, 0);
}

// An export into a folder that does not exist, or cannot be written, fails with the system's
// reason and the folder, not a bare "Export failed".
TEST(VpReel, AnExportThatCannotBeWrittenSaysWhereAndWhy)
{
    QTemporaryDir dir;
    const QString folder = writeOneMinute(dir.path(), 1, false);
    ASSERT_FALSE(folder.isEmpty());
    const QString storePath = dir.filePath(QStringLiteral("compilations.json"));
    {
        CompilationStore store(storePath);
        const QUuid id = store.createCompilation(QStringLiteral("Run")).id;
        CompilationClip clip;
        clip.id = QUuid::createUuid();
        clip.eventFolderPath = folder;
        clip.cameraLabel = QStringLiteral("Front");
        clip.inSeconds = 0;
        clip.outSeconds = 1;
        store.addClip(clip, id);
    }
    const QString home = dir.filePath(QStringLiteral("home"));
    // Both levels of this path are missing, and the export must report the folder rather than
    // create it.
    const QString missing = dir.filePath(QStringLiteral("not/there"));
    const ToolRun gone = runReel(home, {QStringLiteral("export"), QStringLiteral("--store"), storePath,
                                        QStringLiteral("--name"), QStringLiteral("Run"),
                                        QStringLiteral("--root"), dir.path(), missing + "/run.mp4"});
    EXPECT_EQ(gone.exitCode, 1);
    // A failed export ends its standard output with an "error: " line, and the message must name
    // the missing folder exactly.
    const QByteArray last = gone.out.trimmed().split('\n').last();
    EXPECT_EQ(last, ("error: The folder \"" + missing + "\" does not exist.").toUtf8())
        << gone.out.toStdString();

    const QString locked = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    // ReadOnlyFolder keeps locked unwritable while it lives; where it cannot take effect, the rest
    // of the test is skipped.
    ReadOnlyFolder readOnly(locked);
    if (!readOnly.active())
        GTEST_SKIP() << "no read-only folder here";
    const ToolRun refused = runReel(home, {QStringLiteral("export"), QStringLiteral("--store"), storePath,
                                           QStringLiteral("--name"), QStringLiteral("Run"),
                                           QStringLiteral("--root"), dir.path(), locked + "/run.mp4"});
    EXPECT_EQ(refused.exitCode, 1);
    const QByteArray refusal = refused.out.trimmed().split('\n').last();
    EXPECT_TRUE(refusal.startsWith(("error: Could not create a file in \"" + locked + "\": ").toUtf8()))
        << refused.out.toStdString();
    // The system's reason follows the fixed prefix, so a line longer than the prefix shows that a
    // reason was given.
    EXPECT_GT(refusal.size(), ("error: Could not create a file in \"" + locked + "\": ").toUtf8().size());
}

// Only a file or a new name takes the reel: a pipe is refused before any clip is built. Under a
// file-size limit the export fails with the system's word (not the signal) and leaves nothing.
TEST(VpReel, AnExportToNoFileOrPastTheSizeLimitFailsWithAMessage)
{
    QTemporaryDir dir;
    // A three-second event, so the export is long enough to pass the 16 KiB file-size limit set
    // below.
    const QString folder = writeOneMinute(dir.path(), 3, false);
    ASSERT_FALSE(folder.isEmpty());
    const QString storePath = dir.filePath(QStringLiteral("compilations.json"));
    {
        CompilationStore store(storePath);
        const QUuid id = store.createCompilation(QStringLiteral("Run")).id;
        CompilationClip clip;
        clip.id = QUuid::createUuid();
        clip.eventFolderPath = folder;
        clip.cameraLabel = QStringLiteral("Front");
        clip.inSeconds = 0;
        clip.outSeconds = 3;
        store.addClip(clip, id);
    }
    const QString outputs = dir.filePath(QStringLiteral("outputs"));
    ASSERT_TRUE(QDir().mkpath(outputs));
    // The ToolStart is copied so each call can add the home environment and keep the caller's
    // childSetup.
    const auto exportTo = [&](const QString &out, const ToolStart &start) {
        ToolStart s = start;
        s.env = homeEnvironment(dir.filePath(QStringLiteral("home")));
        return runTool("vp-reel",
                       {QStringLiteral("export"), QStringLiteral("--store"), storePath,
                        QStringLiteral("--name"), QStringLiteral("Run"), QStringLiteral("--root"), dir.path(),
                        out},
                       s);
    };

    const QString pipe = outputs + QStringLiteral("/pipe.mp4");
    // Opening a named pipe for writing blocks until something reads it, so the tool must check
    // what kind of file it was given before it writes.
    ASSERT_TRUE(makeFifo(pipe));
    const ToolRun refused = exportTo(pipe, ToolStart());
    EXPECT_EQ(refused.exitCode, 1);
    // Empty standard output shows the refusal came before any status line, that is, before the
    // build began.
    EXPECT_EQ(refused.out, QByteArray()) << "nothing was built";
    // The refusal is the last JSON line on standard error, and its "error" text must name the
    // pipe.
    EXPECT_EQ(QString::fromStdString(lastJsonLine(refused.err).value("error", std::string())),
              QStringLiteral("\"%1\" is a pipe, not a file. Choose a file name for the export.").arg(pipe));
    EXPECT_FALSE(QFileInfo(pipe).isFile());

    ToolStart limited;
    // SIGXFSZ is set back to its default action, which ends a process that writes past
    // RLIMIT_FSIZE. An exit code of 1 rather than -1 then shows that the tool turned the overrun
    // into an error of its own.
    limited.childSetup = [] {
        ::signal(SIGXFSZ, SIG_DFL); // as a shell's `ulimit -f` leaves a program
        // The limit is 16 * 1024 = 16,384 bytes, soft and hard alike, and the three-second export
        // is expected to pass it.
        const rlimit limit{16 * 1024, 16 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
    const QString out = outputs + QStringLiteral("/run.mp4");
    const ToolRun past = exportTo(out, limited);
    EXPECT_EQ(past.exitCode, 1) << "ended by a signal: " << (past.exitCode == -1);
    EXPECT_TRUE(past.out.trimmed().split('\n').last().contains("File too large")) << past.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));
    // Hidden files are listed too, so a temporary dot-file left behind would fail the check as
    // well.
    EXPECT_EQ(QDir(outputs).entryList(QDir::Files | QDir::Hidden), QStringList{}) << "no partial file";
}

// vp-reel send: the first send creates the reel ("Create & Add"), the next adds to it ("Add"),
// the same range again replaces its clip; the clip is printed as JSON; a reversed range fails.
// The reel is found by the name it was created under, spaces around the given name dropped.
TEST(VpReel, SendsRangesOfAnEventsStoredEdit)
{
    QTemporaryDir dir;
    QString error;
    // Both the front and back cameras are written, yet the sent clip must still choose "Front".
    const QString folder = writeOneMinute(dir.path(), 4, true, &error);
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
    const QString storePath = dir.filePath(QStringLiteral("compilations.json"));
    const QString settings = dir.filePath(QStringLiteral("settings.json"));
    {
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The settings turn the HUD on and the map off, and the sent clip's burn flags are checked
        // against them below.
        file.write(R"({"showHUD": true, "showMap": false})");
    }
    const QString home = dir.filePath(QStringLiteral("home"));
    // Each send names a range of the event and a reel, which defaults to "Trip".
    const auto send = [&](const char *in, const char *out, const char *reel = "Trip") {
        return runReel(home,
                       {QStringLiteral("send"), QStringLiteral("--store"), storePath,
                        QStringLiteral("--event"), folder, QStringLiteral("--in"), QString::fromLatin1(in),
                        QStringLiteral("--out"), QString::fromLatin1(out), QStringLiteral("--reel"),
                        QString::fromLatin1(reel), QStringLiteral("--settings"), settings});
    };
    const ToolRun first = send("1", "2.5");
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const Json clip = json::parse(first.out).value_or(Json::object());
    EXPECT_DOUBLE_EQ(clip.value("inSeconds", 0.0), 1.0);
    EXPECT_DOUBLE_EQ(clip.value("outSeconds", 0.0), 2.5);
    EXPECT_EQ(clip.value("cameraLabel", std::string()), "Front");
    EXPECT_TRUE(clip.value("burnHUD", false));
    EXPECT_FALSE(clip.value("burnTelemetryBar", true));
    EXPECT_FALSE(clip.value("burnMap", true));
    // " Trip " is trimmed to the existing reel, so this range is added to it and no second reel is
    // made.
    EXPECT_EQ(send("3", "3.5", " Trip ").exitCode, 0);
    EXPECT_EQ(send("1", "2.5").exitCode, 0); // the same range: replaced in place
    // In 3 with Out 1 is a reversed range: exit code 1 and a JSON error on standard error.
    const ToolRun reversed = send("3", "1");
    EXPECT_EQ(reversed.exitCode, 1);
    EXPECT_TRUE(reversed.err.contains("\"error\""));
    CompilationStore store(storePath);
    // One reel with two clips: 1 to 2.5 s, replaced in place rather than doubled, and 3 to 3.5 s.
    ASSERT_EQ(store.compilations().size(), 1u);
    EXPECT_EQ(store.compilations().front().name, QStringLiteral("Trip"));
    ASSERT_EQ(store.compilations().front().clips.size(), 2u);
    // The stored folder is the path given to --event after paths::standardized.
    EXPECT_EQ(store.compilations().front().clips[0].eventFolderPath, paths::standardized(folder));
}

// A reel file whose clip reaches to 1e308 s exports the event's footage in bounded memory (the
// map panels of the whole range were once kept at once: a million of them), and a clip whose
// folder is "/" is reported with its path without reading the machine's folders.
TEST(VpReel, HostileReelFilesExportBoundedAndOnlyFromTheLibrary)
{
    QTemporaryDir dir;
    QString error;
    const QString folder = writeOneMinute(dir.path(), 2, false, &error);
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
    const QString storePath = dir.filePath(QStringLiteral("compilations.json"));
    {
        CompilationStore store(storePath);
        const QUuid id = store.createCompilation(QStringLiteral("Far")).id;
        CompilationClip clip;
        clip.id = QUuid::createUuid();
        clip.eventFolderPath = folder;
        clip.cameraLabel = QStringLiteral("Front");
        clip.inSeconds = 0.5;
        clip.outSeconds = 1.5;
        clip.burnMap = true;
        store.addClip(clip, id);
        // A second reel reuses the same clip, with only its folder and event name changed, so it
        // points at "/".
        const QUuid root = store.createCompilation(QStringLiteral("Root")).id;
        clip.eventFolderPath = QStringLiteral("/");
        clip.eventName = QStringLiteral("Everything");
        store.addClip(clip, root);
    }
    QFile file(storePath);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray text = file.readAll();
    // The store is edited as text to set a range no event could have, from -1e308 to 1e308. The
    // replacements match only if the file holds those two numbers in exactly this compact form.
    text.replace("\"outSeconds\":1.5", "\"outSeconds\":1e308");
    text.replace("\"inSeconds\":0.5", "\"inSeconds\":-1e308");
    // The file is emptied, so the edited text replaces the old contents rather than being added
    // after them.
    file.resize(0);
    file.write(text);
    file.close();

    const QString home = dir.filePath(QStringLiteral("home"));
    const QString out = dir.filePath(QStringLiteral("far.mp4"));
    const ToolRun far = runReel(home,
                                {QStringLiteral("export"), QStringLiteral("--store"), storePath,
                                 QStringLiteral("--name"), QStringLiteral("Far"), QStringLiteral("--map"),
                                 QStringLiteral("none"), QStringLiteral("--root"), dir.path(), out},
                                rlim_t(3) << 30);
    ASSERT_EQ(far.exitCode, 0) << far.out.toStdString() << far.err.toStdString();
    EXPECT_TRUE(far.out.trimmed().split('\n').last().startsWith("result: completed"));
    // The range is held to the event, so the file lasts the event's full two seconds.
    EXPECT_NEAR(MediaProbe::probe(out).duration.seconds(), 2.0, 0.11); // the whole event, no more

    const ToolRun everything = runReel(home, {QStringLiteral("export"), QStringLiteral("--store"), storePath,
                                              QStringLiteral("--name"), QStringLiteral("Root"),
                                              QStringLiteral("--root"), dir.path(), out});
    // "/" lies outside the --root folder, so the clip is reported by its folder and event name,
    // and nothing is read from "/".
    EXPECT_EQ(everything.exitCode, 1);
    EXPECT_EQ(everything.out.trimmed().split('\n').last(),
              QByteArray("error: Source files not found for \"Everything\": its folder \"/\" is not in the "
                         "library"));
}

// vp-reel send holds In and Out to the event, and refuses a range that lies wholly outside it.
TEST(VpReel, SendHoldsTheRangeToTheEvent)
{
    QTemporaryDir dir;
    const QString folder = writeOneMinute(dir.path(), 4, false);
    ASSERT_FALSE(folder.isEmpty());
    const QString storePath = dir.filePath(QStringLiteral("compilations.json"));
    const QString settings = dir.filePath(QStringLiteral("settings.json"));
    const QString home = dir.filePath(QStringLiteral("home"));
    const auto send = [&](const char *in, const char *out) {
        return runReel(home, {QStringLiteral("send"), QStringLiteral("--store"), storePath,
                              QStringLiteral("--event"), folder, QStringLiteral("--in"),
                              QString::fromLatin1(in), QStringLiteral("--out"), QString::fromLatin1(out),
                              QStringLiteral("--settings"), settings});
    };
    // An In before the event's start is raised to 0 while Out stays at 2.
    const ToolRun early = send("-3579139", "2");
    ASSERT_EQ(early.exitCode, 0) << early.err.toStdString();
    const Json clip = json::parse(early.out).value_or(Json::object());
    EXPECT_DOUBLE_EQ(clip.value("inSeconds", -1.0), 0.0);
    EXPECT_DOUBLE_EQ(clip.value("outSeconds", -1.0), 2.0);
    // An Out past the end is lowered to the event's four-second length, within 0.05 s.
    const ToolRun late = send("1", "1e9");
    ASSERT_EQ(late.exitCode, 0) << late.err.toStdString();
    const Json lateClip = json::parse(late.out).value_or(Json::object());
    EXPECT_DOUBLE_EQ(lateClip.value("inSeconds", -1.0), 1.0);
    EXPECT_NEAR(lateClip.value("outSeconds", -1.0), 4.0, 0.05);
    // Ranges that lie wholly before the start or wholly after the end are refused, and the message
    // gives the event's length.
    for (const auto &[in, out] : {std::pair{"-3579139", "-3579000"}, std::pair{"5000", "6000"}}) {
        const ToolRun outside = send(in, out);
        EXPECT_EQ(outside.exitCode, 1) << in;
        EXPECT_TRUE(outside.err.contains("The range lies outside the event, which lasts 4.0 s."))
            << outside.err.toStdString();
    }
    CompilationStore store(storePath);
    ASSERT_EQ(store.compilations().size(), 1u);
    // Every clip kept in the store stays within 0 to 4.05 s, so no out-of-range values were
    // stored.
    for (const CompilationClip &stored : store.compilations().front().clips) {
        EXPECT_GE(stored.inSeconds, 0);
        EXPECT_LE(stored.outSeconds, 4.05);
    }
}

} // namespace vp_reel_test
