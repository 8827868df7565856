// Paths named by another system: a folder whose name holds the byte 0xE9 alone (Latin-1 "é"),
// which is not UTF-8. The tools take such paths as arguments and open what they name.

#include "platform/Json.h"
#include "platform/NativeArguments.h"
#include "sample/SampleFootage.h"
#include "support/ReadOnlyFolder.h"
#include "support/ToolRun.h"
#include "support/WavFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace non_utf8_path_test
{

namespace
{

struct RawRun {
    int exitCode = -1;
    QByteArray out;
};

// Runs a built tool with arguments passed as bytes, as a shell passes them (QProcess would
// encode them as UTF-8 and lose the byte).
RawRun runToolWithBytes(const char *tool, const std::vector<QByteArray> &arguments, const QString &outFile,
                        bool withErrors = false)
{
    const QByteArray program = QByteArray(VP_TOOLS_DIR "/") + tool;
    std::vector<char *> argv{const_cast<char *>(program.constData())};
    for (const QByteArray &a : arguments)
        argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);
    const QByteArray out = QFile::encodeName(outFile);
    RawRun run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_WRONLY);
        if (fd < 0 || null < 0)
            ::_exit(127);
        ::dup2(fd, 1);
        ::dup2(withErrors ? fd : null, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return run;
    run.exitCode = WEXITSTATUS(status);
    QFile file(outFile);
    if (file.open(QIODevice::ReadOnly))
        run.out = file.readAll();
    return run;
}

// Every name below a folder, as the file system holds its bytes.
QList<QByteArray> namesBelow(const QByteArray &folder)
{
    QList<QByteArray> names;
    QDirIterator it(QFile::decodeName(folder), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QFile::encodeName(it.next());
    return names;
}

// A one-camera event of one-second minutes from 1 March 2024 at 10:15, written below `parent`.
QString writeSmallEvent(const QString &parent, QString *error, int minutes, bool telemetry)
{
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 1), QTime(10, 15, 0));
    spec.minutes = minutes;
    spec.secondsPerMinute = 1;
    spec.fps = 10;
    spec.cameras = QStringList{QStringLiteral("front")};
    spec.telemetry = telemetry;
    return sample::writeEvent(parent, spec, error);
}

} // namespace

// Every tool that writes a file the user names writes exactly the bytes given or refuses: a new
// name that is not UTF-8 is refused with a clear error and nothing is written; a new UTF-8 name
// inside a folder whose name is not UTF-8 is written there, byte for byte. No tool writes a file
// under a name it made up (the replacement character).
TEST(NonUtf8Paths, ToolsThatWriteAFileWriteTheNameGivenOrRefuse)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TrashHome home(dir.filePath(QStringLiteral("data")));
    QString error;
    const QString event = writeSmallEvent(dir.filePath(QStringLiteral("events")), &error, 2, false);
    ASSERT_FALSE(event.isEmpty()) << error.toStdString();
    const QString store = dir.filePath(QStringLiteral("reels.json"));
    const ToolRun sent = runTool("vp-reel", {"send", "--store", store, "--event", event, "--in", "0", "--out",
                                             "1", "--reel", "Trip", "--settings", dir.filePath("sent.json")});
    ASSERT_EQ(sent.exitCode, 0) << sent.err.toStdString();
    const QByteArray root = QFile::encodeName(dir.path());
    const QByteArray latin1 = root + "/caf\xe9";
    ASSERT_EQ(::mkdir(latin1.constData(), 0700), 0);
    const QString log = dir.filePath(QStringLiteral("log.txt"));

    struct Case {
        const char *tool;
        std::vector<QByteArray> arguments;
        QByteArray written; // the file the tool must write; empty: it must refuse
    };
    const QByteArray folder = QFile::encodeName(event);
    const std::vector<Case> cases = {
        {"vp-export", {folder, root + "/sortie \xe9t\xe9.mp4"}, {}},
        {"vp-export", {folder, latin1 + "/sortie.mp4"}, latin1 + "/sortie.mp4"},
        {"vp-reel",
         {"export", "--store", QFile::encodeName(store), "--name", "Trip", "--root", root,
          root + "/r\xe9"
                 "el.mp4"},
         {}},
        {"vp-reel",
         {"export", "--store", QFile::encodeName(store), "--name", "Trip", "--root", root,
          latin1 + "/reel.mp4"},
         latin1 + "/reel.mp4"},
        {"vp-edit",
         {"trash", folder, "--minutes", "2024-03-01_10-16", "--settings", root + "/r\xe9glages.json"},
         {}},
        {"vp-edit",
         {"trash", folder, "--minutes", "2024-03-01_10-16", "--settings", latin1 + "/settings.json"},
         latin1 + "/settings.json"},
    };
    for (const Case &c : cases) {
        const QList<QByteArray> before = namesBelow(root);
        const RawRun run = runToolWithBytes(c.tool, c.arguments, log, true);
        const std::string said = c.tool + std::string(": ") + run.out.toStdString();
        QList<QByteArray> added;
        for (const QByteArray &name : namesBelow(root))
            if (!before.contains(name) && !name.endsWith("/log.txt") && !name.contains("/data/"))
                added << name;
        EXPECT_FALSE(added.join('\n').contains("\xef\xbf\xbd")) << said;
        if (c.written.isEmpty()) {
            EXPECT_EQ(run.exitCode, 1) << said;
            EXPECT_TRUE(run.out.contains("a name that is not UTF-8 and names nothing yet")) << said;
            EXPECT_TRUE(added.isEmpty()) << said << "\n" << added.join('\n').toStdString();
        } else {
            EXPECT_EQ(run.exitCode, 0) << said;
            struct stat st {
            };
            EXPECT_EQ(::stat(c.written.constData(), &st), 0) << said;
            EXPECT_GT(st.st_size, 0) << said;
            EXPECT_FALSE(run.out.contains("/proc/self/fd")) << said;
        }
    }
}

TEST(NonUtf8Paths, ToolsOpenFoldersNamedByAnotherSystem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The event is written under a UTF-8 name, then its parent is renamed to the Latin-1 one.
    QString error;
    const QString written =
        writeSmallEvent(dir.filePath(QStringLiteral("drive/TeslaCam/SavedClips")), &error, 1, true);
    ASSERT_FALSE(written.isEmpty()) << error.toStdString();
    const QByteArray root = QFile::encodeName(dir.path());
    const QByteArray latin1 = root + "/caf\xe9";
    ASSERT_EQ(::rename((root + "/drive").constData(), latin1.constData()), 0);
    const QByteArray event = latin1 + "/TeslaCam/SavedClips/2024-03-01_10-15-00";
    struct stat st {
    };
    ASSERT_EQ(::stat(event.constData(), &st), 0);
    const QString out = dir.filePath(QStringLiteral("out.json"));

    // The event folder as an argument: its camera files are found and measured.
    const RawRun inspected = runToolWithBytes("vp-inspect", {"event", event}, out);
    ASSERT_EQ(inspected.exitCode, 0) << inspected.out.toStdString();
    const Json doc = json::parse(inspected.out).value_or(Json());
    EXPECT_EQ(doc["name"], "2024-03-01_10-15-00");
    EXPECT_EQ(doc["minuteKeys"], Json::array({"2024-03-01_10-15"}));

    // A listing below such a folder finds the event and prints where it is as given.
    const RawRun scanned = runToolWithBytes("vp-inspect", {"scan", latin1}, out);
    ASSERT_EQ(scanned.exitCode, 0) << scanned.out.toStdString();
    const Json found = json::parse(scanned.out).value_or(Json());
    ASSERT_EQ(found.size(), 1u) << scanned.out.toStdString();
    // The byte is written as an escape in the UTF-8 document, so the path reads as it was given.
    EXPECT_EQ(QString::fromStdString(found[0].get<std::string>()),
              QFile::decodeName(root) + QStringLiteral("/caf\\xe9/TeslaCam/SavedClips/2024-03-01_10-15-00"));
}

// The event folder's own name is not UTF-8, below a root whose name is: the scan finds it, and
// the tools print it as it is named, not as the descriptor that reaches it.
TEST(NonUtf8Paths, FoldersWhoseOwnNameIsNotUtf8AreFoundAndShownAsNamed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;
    const QString written =
        writeSmallEvent(dir.filePath(QStringLiteral("drive/TeslaCam/SavedClips")), &error, 1, true);
    ASSERT_FALSE(written.isEmpty()) << error.toStdString();
    const QByteArray root = QFile::encodeName(dir.path()) + "/drive";
    const QByteArray event = root + "/TeslaCam/SavedClips/caf\xe9";
    ASSERT_EQ(::rename(QFile::encodeName(written).constData(), event.constData()), 0);
    const QString out = dir.filePath(QStringLiteral("out.json"));

    const RawRun scanned = runToolWithBytes("vp-inspect", {"scan", root}, out);
    ASSERT_EQ(scanned.exitCode, 0) << scanned.out.toStdString();
    const Json found = json::parse(scanned.out).value_or(Json());
    ASSERT_EQ(found.size(), 1u) << scanned.out.toStdString();
    EXPECT_EQ(QString::fromStdString(found[0].get<std::string>()),
              QFile::decodeName(root) + QStringLiteral("/TeslaCam/SavedClips/caf\\xe9"));

    const RawRun inspected = runToolWithBytes("vp-inspect", {"event", event}, out);
    ASSERT_EQ(inspected.exitCode, 0) << inspected.out.toStdString();
    const Json doc = json::parse(inspected.out).value_or(Json());
    EXPECT_EQ(doc["name"], "caf\\xe9");
    EXPECT_EQ(QString::fromStdString(doc["id"].get<std::string>()),
              QFile::decodeName(root) + QStringLiteral("/TeslaCam/SavedClips/caf\\xe9"));
    EXPECT_EQ(doc["minuteKeys"], Json::array({"2024-03-01_10-15"}));
}

// An output path whose name is not UTF-8 and names nothing yet cannot be held as text: the
// export refuses it with a clear error instead of writing a file of another name and saying ok.
TEST(NonUtf8Paths, AnOutputNameThatIsNotUtf8IsRefusedNotChanged)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;
    const QString event = writeSmallEvent(dir.filePath(QStringLiteral("events")), &error, 1, false);
    ASSERT_FALSE(event.isEmpty()) << error.toStdString();
    const QByteArray output = QFile::encodeName(dir.path()) + "/sortie \xe9t\xe9.mp4";
    const RawRun run = runToolWithBytes("vp-export", {QFile::encodeName(event), output},
                                        dir.filePath(QStringLiteral("out.json")));
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
    const Json doc = json::parse(run.out.trimmed().split('\n').last()).value_or(Json());
    EXPECT_EQ(doc["ok"], false) << run.out.toStdString();
    EXPECT_NE(doc.value("error", std::string()).find("sortie \\xe9t\\xe9.mp4: a name that is not UTF-8"),
              std::string::npos)
        << run.out.toStdString();
    // Nothing was written, under any name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("out.json")});
}

TEST(NonUtf8Paths, ToolsOpenAudioFilesNamedByAnotherSystem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString written = dir.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(
        writeTestWav(written, 48000, 1, 48000, [](int i) { return int16_t((i % 96) * 300 - 14400); }));
    const QByteArray latin1 = QFile::encodeName(dir.path()) + "/chanson d'\xe9t\xe9.wav";
    ASSERT_EQ(::rename(QFile::encodeName(written).constData(), latin1.constData()), 0);

    const RawRun run =
        runToolWithBytes("vp-inspect", {"waveform", latin1}, dir.filePath(QStringLiteral("out.json")));
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
    const Json doc = json::parse(run.out).value_or(Json());
    EXPECT_NEAR(doc["duration"].get<double>(), 1.0, 0.01);
}

TEST(NonUtf8Paths, ArgumentsKeepTheBytesTheFileSystemGave)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path()) + "/caf\xe9";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    const QByteArray file = folder + "/notes.txt";
    {
        QFile f(QFile::decodeName(file));
        // Qt cannot even name the file: its path loses the byte.
        EXPECT_FALSE(f.open(QIODevice::WriteOnly));
    }
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "hello", 5), 5);
    ::close(fd);

    for (const QByteArray &given : {file, folder + "/./notes.txt", folder + "/../caf\xe9/notes.txt"}) {
        const QString path = nativearguments::fromNative(given);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_EQ(f.readAll(), QByteArray("hello"));
    }
    EXPECT_EQ(nativearguments::toNative(nativearguments::fromNative(file)), file);
    // A file whose own name is not UTF-8 is opened through itself.
    const QByteArray named = QFile::encodeName(dir.path()) + "/n\xe9.txt";
    ASSERT_EQ(::rename(file.constData(), named.constData()), 0);
    QFile direct(nativearguments::fromNative(named));
    ASSERT_TRUE(direct.open(QIODevice::ReadOnly)) << direct.fileName().toStdString();
    EXPECT_EQ(direct.readAll(), QByteArray("hello"));
    EXPECT_EQ(nativearguments::toNative(direct.fileName()), named);
    ASSERT_EQ(::rename(named.constData(), file.constData()), 0);

    const QString inFolder = nativearguments::fromNative(folder);
    EXPECT_TRUE(QFile::exists(inFolder + QStringLiteral("/notes.txt")));
    EXPECT_EQ(nativearguments::toNative(inFolder + QStringLiteral("/notes.txt")), file);
    // UTF-8 arguments, and paths that name nothing, decode as they always did.
    EXPECT_EQ(nativearguments::fromNative("/tmp/caf\xc3\xa9"), QStringLiteral("/tmp/caf\u00e9"));
    EXPECT_EQ(nativearguments::fromNative("/nowhere/caf\xe9"), QFile::decodeName("/nowhere/caf\xe9"));
}

// A path as stored text (the settings, a message to the running program) keeps its bytes and
// reads back as a path this process opens; while it names nothing (a drive away) it stays the
// stored text, whose bytes are still the path's, and once the folder is back it opens again.
TEST(NonUtf8Paths, StoredTextKeepsAPathsBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray root = QFile::encodeName(dir.path());
    const QByteArray folder = root + "/caf\xe9";
    const QByteArray event = folder + "/2024-05-01_10-00-00";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    ASSERT_EQ(::mkdir(event.constData(), 0700), 0);
    ASSERT_EQ(::mkdir((root + "/caf\xc3\xa9").constData(), 0700), 0);
    for (const QByteArray &bytes : {root + "/caf\xc3\xa9", folder, event}) {
        SCOPED_TRACE(nativearguments::escaped(bytes).toStdString());
        const QString stored = nativearguments::toStored(nativearguments::fromNative(bytes));
        EXPECT_FALSE(stored.contains(QStringLiteral("/proc/"))) << stored.toStdString();
        EXPECT_EQ(QString::fromUtf8(stored.toUtf8()), stored) << "plain text";
        const QString back = nativearguments::fromStored(stored);
        EXPECT_EQ(nativearguments::toNative(back), bytes);
        EXPECT_EQ(nativearguments::toStored(back), stored);
        EXPECT_TRUE(QFileInfo(back).isDir()) << back.toStdString();

        ASSERT_EQ(::rename(folder.constData(), (root + "/away").constData()), 0);
        const QString away = nativearguments::fromStored(stored);
        EXPECT_EQ(nativearguments::toNative(away), bytes);
        EXPECT_EQ(nativearguments::toStored(away), stored);
        EXPECT_EQ(QFileInfo(away).isDir(), !bytes.startsWith(folder));
        ASSERT_EQ(::rename((root + "/away").constData(), folder.constData()), 0);
        EXPECT_TRUE(QFileInfo(nativearguments::fromStored(stored)).isDir());
    }
    EXPECT_EQ(nativearguments::toStored(QStringLiteral("/media/ana/Sören")),
              QStringLiteral("/media/ana/Sören"));
    ::rmdir(event.constData());
    ::rmdir(folder.constData());
}

// A library folder named by another system (its own name, a folder below it, the event folder's
// own name not UTF-8) is imported, its events listed where they are, and the settings keep them
// as their bytes: the next run lists the same events, online, and imports nothing twice.
TEST(NonUtf8Paths, LibraryFoldersNamedByAnotherSystemAreImportedAndKept)
{
    struct Case {
        const char *name;
        QByteArray chosen; // below the test's folder
        QByteArray event;
    };
    const Case cases[] = {
        {"the chosen folder's own name", "/caf\xe9", "/caf\xe9/SavedClips/2024-03-01_10-15-00"},
        {"a folder below the chosen one", "/lib", "/lib/caf\xe9/2024-03-01_10-15-00"},
        {"the event folder's own name", "/drive", "/drive/SavedClips/caf\xe9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QString error;
        const QString written = writeSmallEvent(dir.filePath(QStringLiteral("made")), &error, 1, false);
        ASSERT_FALSE(written.isEmpty()) << error.toStdString();
        const QByteArray root = QFile::encodeName(dir.path());
        const QByteArray event = root + c.event;
        // The folders above the event, by their bytes.
        for (qsizetype slash = c.event.indexOf('/', 1); slash > 0; slash = c.event.indexOf('/', slash + 1))
            ::mkdir((root + c.event.left(slash)).constData(), 0700);
        ASSERT_EQ(::rename(QFile::encodeName(written).constData(), event.constData()), 0);
        const QString settings = dir.filePath(QStringLiteral("settings.json"));
        const QString out = dir.filePath(QStringLiteral("out.json"));
        const QString shown = nativearguments::escaped(event);
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            const RawRun imported =
                runToolWithBytes("vp-library", {"import", QFile::encodeName(settings), root + c.chosen}, out);
            ASSERT_EQ(imported.exitCode, 0) << imported.out.toStdString();
            EXPECT_EQ(imported.out.trimmed(), QByteArray(R"({"events":1})"));
            QFile file(settings);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray stored = file.readAll();
            EXPECT_FALSE(stored.contains("/proc/")) << stored.toStdString();
            const RawRun listed =
                runToolWithBytes("vp-inspect", {"library", QFile::encodeName(settings)}, out);
            ASSERT_EQ(listed.exitCode, 0) << listed.out.toStdString();
            const Json events = json::parse(listed.out).value_or(Json());
            ASSERT_EQ(events.size(), 1u) << listed.out.toStdString();
            EXPECT_EQ(QString::fromStdString(events[0]["id"].get<std::string>()), shown);
            EXPECT_EQ(events[0]["offline"], false);
            EXPECT_EQ(events[0]["moved"], false);
        }
        // Names Qt cannot list: its temporary folder cannot remove them.
        ::rename(event.constData(), (root + "/done").constData());
        for (QByteArray left = c.event.left(c.event.lastIndexOf('/')); left.contains('\xe9');
             left = left.left(left.lastIndexOf('/')))
            ::rmdir((root + left).constData());
    }
}

} // namespace non_utf8_path_test
