// Reel files are outside input: times, lengths, speeds and counts that a hand-edited or damaged
// "compilations.json" may hold, read through the real store from real files, and what a build and
// an export of them cost.
#include "ReelFootage.h"
#include "highlights/CompilationBuild.h"
#include "highlights/CompilationStore.h"
#include "highlights/ReelClipBounds.h"
#include "highlights/ReelClipLoader.h"
#include "highlights/ReelExporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cmath>
#include <limits>

namespace reel_hostile_numbers_test
{

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kEventSeconds = 6.0; // ReelFootage: two 3 s minutes

CompilationClip footageClip(double in, double out)
{
    CompilationClip clip;
    clip.id = QUuid::createUuid();
    clip.eventFolderPath = ReelFootage::shared().first;
    clip.cameraLabel = QStringLiteral("Front");
    clip.inSeconds = in;
    clip.outSeconds = out;
    clip.burnMap = true;
    clip.transition = ClipTransition::crossDissolve;
    return clip;
}

CompilationBuild::Services libraryServices(QStringList *listed = nullptr)
{
    CompilationBuild::Services services;
    services.eventRoots = [root = ReelFootage::shared().dir.path()] { return QStringList{root}; };
    if (listed)
        services.listFolder = [listed](const QString &folder) {
            listed->append(folder);
            return CameraSources::listFolder(folder);
        };
    return services;
}

// A store file holding one reel of two clips of the footage (1.25–2.75 s and 3–4 s) whose
// numbers are then replaced in the file's text: `edits` maps a number's text in the file to
// the text that stands there instead.
QString writeReelFile(const QString &folder, const std::vector<std::pair<QString, QString>> &edits,
                      bool withSegments)
{
    const QString path = folder + QStringLiteral("/compilations.json");
    {
        CompilationStore store(path);
        const QUuid id = store.createCompilation(QStringLiteral("Hostile")).id;
        CompilationClip first = footageClip(1.25, 2.75);
        if (withSegments)
            first.cameraSegments =
                std::vector<ClipCameraSegment>{{0.125, std::nullopt, QStringLiteral("Front"), 1.5f, false},
                                               {3.375, 3.625, QStringLiteral("Rear"), 0.75f, true}};
        store.addClip(first, id);
        CompilationClip second = footageClip(3, 4);
        second.transitionDuration = 0.375;
        store.addClip(second, id);
        Compilation reel = *store.compilation(id);
        reel.introTransition = ClipTransition::blackFade;
        reel.introDuration = 0.625;
        reel.outroTransition = ClipTransition::whiteFlash;
        reel.outroDuration = 0.875;
        store.update(reel);
        store.flush();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = file.readAll();
    file.close();
    for (const auto &[from, to] : edits) {
        EXPECT_TRUE(text.contains(from.toUtf8())) << from.toStdString();
        text.replace(from.toUtf8(), to.toUtf8());
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(text);
    return path;
}

// Every instruction's times are finite and inside the reel.
void expectFiniteInstructions(const ReelBuildResult &result)
{
    for (const auto &instruction : result.instructions) {
        EXPECT_TRUE(std::isfinite(instruction->startSeconds()));
        EXPECT_TRUE(std::isfinite(instruction->endSeconds()));
        EXPECT_LE(instruction->endSeconds(), result.layout.totalDuration() + 0.01);
        EXPECT_TRUE(std::isfinite(instruction->burnIn.speedFactor));
        EXPECT_TRUE(std::isfinite(instruction->burnIn.sourceTimeOffset));
    }
}

// Asks each clip's map box for the panel of every frame of the reel, as the compositor does.
void askEveryFrame(const ReelBuildResult &result)
{
    const int frames = ReelExporter::frameCount(result.duration(), result.frameTimescale);
    for (int k = 0; k < frames; ++k) {
        const double t = double(k) / result.frameTimescale;
        for (size_t i = 0; i < result.mapBoxes.size(); ++i)
            if (result.mapBoxes[i] && t >= result.layout.starts[i] && t <= result.layout.ends[i])
                result.mapBoxes[i]->entryFor(t - result.layout.starts[i]);
    }
}
} // namespace

// Hostile times and lengths in the file: the file loads as it is (and saves back unchanged), the
// build holds every clip to its event, so the reel lasts no longer than the footage it names, and
// the map panels drawn and held stay in proportion to that footage.
TEST(ReelHostileNumbers, FileNumbersAreHeldToTheEvent)
{
    struct Case {
        const char *name;
        std::vector<std::pair<QString, QString>> edits;
        bool withSegments = false;
        double longestReel = 2 * kEventSeconds; // two clips of the whole event at most
    };
    const std::vector<Case> cases = {
        {"out 1e308", {{"\"outSeconds\":2.75", "\"outSeconds\":1e308"}}},
        {"out 1e9", {{"\"outSeconds\":2.75", "\"outSeconds\":1e9"}}},
        {"in -1e308", {{"\"inSeconds\":1.25", "\"inSeconds\":-1e308"}}},
        {"in -3579139", {{"\"inSeconds\":1.25", "\"inSeconds\":-3579139"}}},
        {"in -1e308, out 1e308 of both",
         {{"\"inSeconds\":1.25", "\"inSeconds\":-1e308"},
          {"\"outSeconds\":2.75", "\"outSeconds\":1e308"},
          {"\"inSeconds\":3,", "\"inSeconds\":-1e308,"},
          {"\"outSeconds\":4,", "\"outSeconds\":1e308,"}}},
        {"transition, intro and outro 1e308",
         {{"\"transitionDuration\":0.375", "\"transitionDuration\":1e308"},
          {"\"introDuration\":0.625", "\"introDuration\":1e308"},
          {"\"outroDuration\":0.875", "\"outroDuration\":1e308"}}},
        {"negative transition, intro and outro",
         {{"\"transitionDuration\":0.375", "\"transitionDuration\":-1e308"},
          {"\"introDuration\":0.625", "\"introDuration\":-5"},
          {"\"outroDuration\":0.875", "\"outroDuration\":-1e-300"}}},
        {"segments reaching past the event",
         {{"\"sourceStartSeconds\":0.125", "\"sourceStartSeconds\":-1e308"},
          {"\"sourceEndSeconds\":3.625", "\"sourceEndSeconds\":1e308"}},
         true},
        {"segment speeds huge and tiny",
         {{"\"speed\":1.5", "\"speed\":3e38"}, {"\"speed\":0.75", "\"speed\":-1e-30"}},
         true,
         2 * kEventSeconds / 0.01},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = writeReelFile(dir.path(), c.edits, c.withSegments);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        CompilationStore store(path);
        ASSERT_FALSE(store.loadFailed());
        ASSERT_EQ(store.compilations().size(), 1u);
        const Compilation reel = store.compilations().front();

        const auto built = CompilationBuild::build(reel, false, {}, libraryServices());
        ASSERT_TRUE(std::holds_alternative<ReelBuildResult>(built))
            << std::get<CompilationExportError>(built).errorDescription().toStdString();
        const ReelBuildResult &result = std::get<ReelBuildResult>(built);
        EXPECT_GT(result.duration(), 0);
        EXPECT_LE(result.layout.totalDuration(), c.longestReel + 0.01);
        EXPECT_LE(result.duration(), c.longestReel + 0.01);
        EXPECT_GE(result.layout.introLength, 0);
        EXPECT_GE(result.layout.outroLength, 0);
        expectFiniteInstructions(result);
        askEveryFrame(result);
        for (size_t i = 0; i < result.mapBoxes.size(); ++i) {
            ASSERT_TRUE(result.mapBoxes[i]);
            // One panel per half second of the clip at most, two held at a time.
            EXPECT_LE(result.mapBoxes[i]->panelsDrawn(),
                      int(std::ceil(result.layout.outputDurations[i] / 0.5)) + 1);
            EXPECT_LE(result.mapBoxes[i]->mostPanelsHeld(), CompilationMapEntriesBox::kKeptPanels);
        }
        // The stored reel keeps its numbers: a change elsewhere writes them back as they were.
        store.setNotes(QString(), reel.id);
        store.flush();
        QFile again(path);
        ASSERT_TRUE(again.open(QIODevice::ReadOnly));
        EXPECT_EQ(again.readAll(), stored);
    }
}

// Numbers no file can hold but a reel in memory can (a caller's arithmetic gone wrong): the store
// refuses to keep them, and a build handed such a reel holds them as it holds the file's.
TEST(ReelHostileNumbers, NonFiniteNumbersAreRefusedByTheStoreAndHeldByTheBuild)
{
    struct Case {
        const char *name;
        double in, out, transition, intro;
        float speed;
    };
    const std::vector<Case> cases = {
        {"NaN range", kNaN, kNaN, 0.5, 0.5, 1.0f},
        {"infinite range", -kInf, kInf, 0.5, 0.5, 1.0f},
        {"NaN lengths", 1, 3, kNaN, kNaN, 1.0f},
        {"infinite lengths", 1, 3, kInf, kInf, 1.0f},
        {"NaN speed", 1, 3, 0.5, 0.5, std::numeric_limits<float>::quiet_NaN()},
        {"infinite speed", 1, 3, 0.5, 0.5, std::numeric_limits<float>::infinity()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        CompilationStore store(dir.filePath(QStringLiteral("compilations.json")));
        Compilation reel = store.createCompilation(QStringLiteral("R"));
        CompilationClip clip = footageClip(c.in, c.out);
        clip.cameraSegments =
            std::vector<ClipCameraSegment>{{0, std::nullopt, QStringLiteral("Front"), c.speed, false}};
        CompilationClip second = footageClip(2, 4);
        second.transitionDuration = c.transition;
        reel.clips = {clip, second};
        reel.introTransition = ClipTransition::blackFade;
        reel.introDuration = c.intro;
        reel.outroTransition = ClipTransition::blackFade;
        reel.outroDuration = c.intro;
        EXPECT_FALSE(store.update(reel));
        const auto built = CompilationBuild::build(reel, false, {}, libraryServices());
        ASSERT_TRUE(std::holds_alternative<ReelBuildResult>(built))
            << std::get<CompilationExportError>(built).errorDescription().toStdString();
        const ReelBuildResult &result = std::get<ReelBuildResult>(built);
        EXPECT_TRUE(std::isfinite(result.layout.totalDuration()));
        EXPECT_LE(result.layout.totalDuration(), 2 * kEventSeconds / 0.01);
        expectFiniteInstructions(result);
    }
}

// A clip whose range misses its event is named, not exported as a stretch of nothing; counts past
// what an export takes are refused before anything is read.
TEST(ReelHostileNumbers, RangesOutsideTheEventAndTooManyPiecesAreReported)
{
    Compilation reel = Compilation::make(QStringLiteral("R"));
    reel.clips = {footageClip(1, 2), footageClip(5000, 1e308)};
    reel.clips[1].eventName = QStringLiteral("Late");
    const auto outside = CompilationBuild::build(reel, false, {}, libraryServices());
    ASSERT_TRUE(std::holds_alternative<CompilationExportError>(outside));
    EXPECT_EQ(std::get<CompilationExportError>(outside).errorDescription(),
              QStringLiteral("The range of \"Late\" lies outside its event (In 5000 s, Out 1e+308 s; "
                             "the event lasts 6.0 s)"));

    Compilation many = Compilation::make(QStringLiteral("Many"));
    many.clips.assign(reelclipbounds::kMostClips + 1, footageClip(1, 2));
    const auto tooMany = CompilationBuild::build(many, false, {}, libraryServices());
    ASSERT_TRUE(std::holds_alternative<CompilationExportError>(tooMany));
    EXPECT_EQ(std::get<CompilationExportError>(tooMany).kind, CompilationExportError::reelTooLarge);

    Compilation pieces = Compilation::make(QStringLiteral("Pieces"));
    CompilationClip clip = footageClip(0, 6);
    clip.cameraSegments = std::vector<ClipCameraSegment>(reelclipbounds::kMostCameraPieces + 1,
                                                         {1, 2, QStringLiteral("Front"), 1.0f, true});
    pieces.clips = {clip};
    const auto tooManyPieces = CompilationBuild::build(pieces, false, {}, libraryServices());
    ASSERT_TRUE(std::holds_alternative<CompilationExportError>(tooManyPieces));
    EXPECT_EQ(std::get<CompilationExportError>(tooManyPieces).kind, CompilationExportError::reelTooLarge);

    // Hours of replays of a short event are refused rather than encoded for days.
    clip.cameraSegments = std::vector<ClipCameraSegment>(reelclipbounds::kMostCameraPieces,
                                                         {0, 6, QStringLiteral("Front"), 0.01f, true});
    pieces.clips = {clip};
    const auto tooLong = CompilationBuild::build(pieces, false, {}, libraryServices());
    ASSERT_TRUE(std::holds_alternative<CompilationExportError>(tooLong));
    EXPECT_EQ(std::get<CompilationExportError>(tooLong).errorDescription(),
              QStringLiteral("The reel is too large to export: it would last longer than 24 hours"));
}

// The search for a clip's event stays below the library's folders: a clip whose folder is "/" or
// a folder outside the library is reported with its path, and no folder outside the library is
// read. With "/" itself taken as a root (no bound, as the search was before) the same clip reads
// folders all over the machine, which is what the counting lister sees.
TEST(ReelHostileNumbers, EventsAreLookedForOnlyBelowTheLibrarysFolders)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir().mkpath(elsewhere.filePath(QStringLiteral("a/b"))));
    const QString root = QFileInfo(ReelFootage::shared().dir.path()).canonicalFilePath();
    // A link inside the library that leads out of it counts as where it leads.
    const QString link = ReelFootage::shared().dir.filePath(QStringLiteral("to-elsewhere"));
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(elsewhere.path(), link));
    for (const QString &folder :
         {QStringLiteral("/"), elsewhere.path(), elsewhere.filePath(QStringLiteral("a")), link,
          ReelFootage::shared().dir.filePath(QStringLiteral("../../..")), QStringLiteral("relative/path")}) {
        SCOPED_TRACE(folder.toStdString());
        Compilation reel = Compilation::make(QStringLiteral("R"));
        reel.clips = {footageClip(1, 2), footageClip(1, 2)};
        reel.clips[1].eventFolderPath = folder;
        QStringList listed;
        const auto built = CompilationBuild::build(reel, false, {}, libraryServices(&listed));
        ASSERT_TRUE(std::holds_alternative<CompilationExportError>(built));
        const CompilationExportError &error = std::get<CompilationExportError>(built);
        EXPECT_EQ(error.kind, CompilationExportError::notInLibrary);
        EXPECT_TRUE(error.errorDescription().contains(QLatin1Char('"') + folder + QLatin1Char('"')))
            << error.errorDescription().toStdString();
        for (const QString &read : listed) {
            const QString real = QFileInfo(read).canonicalFilePath();
            EXPECT_TRUE(real == root || real.startsWith(root + QLatin1Char('/'))) << read.toStdString();
        }
        EXPECT_FALSE(listed.isEmpty()); // the good clip's event was read through the lister
    }
    QFile::remove(link);

    // The counter itself: without the library's bound (the folder's own walk alone) "/" is read,
    // and folders below it.
    QStringList listed;
    CameraSources::resolve(QStringLiteral("/"), [&listed](const QString &folder) {
        listed.append(folder);
        return CameraSources::listFolder(folder);
    });
    EXPECT_TRUE(listed.contains(QStringLiteral("/")));
    EXPECT_GT(listed.size(), 1);
}

} // namespace reel_hostile_numbers_test
