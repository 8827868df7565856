// The source tree's own rules, checked on the files themselves: every include points down the
// layers (each folder includes only its own and lower layers), no source file grows past 1,000
// lines, every test file keeps its names in a namespace of its own, and no background job of
// the program is started on Qt's global thread pool.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <gtest/gtest.h>

#include <map>

namespace source_tree_rules_test
{

namespace
{

QString sourceRoot()
{
    return QDir::cleanPath(QStringLiteral(VP_TEST_SOURCE_DIR "/../src"));
}

// The layers from the bottom up, by the first folder below src/. Folders of the same rank are
// siblings and do not include each other.
const std::map<QString, int> &layerRanks()
{
    static const std::map<QString, int> ranks = {
        {QStringLiteral("platform"), 0}, {QStringLiteral("model"), 1},  {QStringLiteral("telemetry"), 2},
        {QStringLiteral("library"), 3},  {QStringLiteral("viewer"), 4}, {QStringLiteral("highlights"), 5},
        {QStringLiteral("usb"), 5},      {QStringLiteral("ui"), 6},     {QStringLiteral("app"), 7},
    };
    return ranks;
}

QStringList sourceFiles()
{
    QStringList files;
    QDirIterator it(sourceRoot(), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

QString topFolder(const QString &relativePath)
{
    return relativePath.section(QLatin1Char('/'), 0, 0);
}

// "src/x/File.cpp:12 includes y/Other.h" for each include of a folder at or above the file's own
// layer (other than its own folder).
QStringList layerViolations(const QString &relativePath, const QStringList &lines)
{
    static const QRegularExpression include(QStringLiteral(R"re(^\s*#\s*include\s*"([^"/]+)/([^"]*)")re"));
    const auto &ranks = layerRanks();
    const QString own = topFolder(relativePath);
    const auto ownRank = ranks.find(own);
    QStringList found;
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = include.match(lines[i]);
        if (!m.hasMatch())
            continue;
        const QString target = m.captured(1);
        if (target == own)
            continue;
        const auto targetRank = ranks.find(target);
        if (ownRank == ranks.end() || targetRank == ranks.end() || targetRank->second >= ownRank->second)
            found.append(QStringLiteral("%1:%2 includes %3/%4")
                             .arg(relativePath)
                             .arg(i + 1)
                             .arg(target, m.captured(2)));
    }
    return found;
}

QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    QTextStream in(&file);
    while (!in.atEnd())
        lines.append(in.readLine());
    return lines;
}

} // namespace

TEST(SourceTreeRules, TheRuleSeesAnIncludeThatClimbs)
{
    struct Case {
        const char *file;
        const char *line;
        bool violates;
    } cases[] = {
        {"model/A.cpp", "#include \"library/B.h\"", true},
        {"telemetry/A.cpp", "#include \"library/B.h\"", true},
        {"model/A.cpp", "#include \"telemetry/B.h\"", true},
        {"library/A.cpp", "#include \"viewer/B.h\"", true},
        {"ui/library/A.h", "#include \"app/B.h\"", true},
        {"usb/A.cpp", "#include \"highlights/B.h\"", true},
        {"platform/A.cpp", "  #  include \"model/B.h\"", true},
        {"library/A.cpp", "#include \"model/B.h\"", false},
        {"ui/library/A.cpp", "#include \"ui/viewer/B.h\"", false},
        {"app/A.cpp", "#include \"ui/common/B.h\"", false},
        {"viewer/A.cpp", "#include <QObject>", false},
        {"viewer/A.cpp", "// #include \"app/B.h\" is not an include", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(!layerViolations(c.file, {c.line}).isEmpty(), c.violates) << c.file << ": " << c.line;
}

TEST(SourceTreeRules, EveryIncludePointsDownTheLayers)
{
    const QStringList files = sourceFiles();
    ASSERT_GT(files.size(), 100) << "source tree not found at " << sourceRoot().toStdString();
    const QDir root(sourceRoot());
    QStringList violations;
    for (const QString &path : files)
        violations += layerViolations(root.relativeFilePath(path), readLines(path));
    EXPECT_TRUE(violations.isEmpty()) << violations.join(QLatin1Char('\n')).toStdString();
}

TEST(SourceTreeRules, NoSourceFileIsLongerThanAThousandLines)
{
    const QStringList files = sourceFiles();
    ASSERT_GT(files.size(), 100);
    const QDir root(sourceRoot());
    QStringList tooLong;
    for (const QString &path : files)
        if (const qsizetype n = readLines(path).size(); n > 1000)
            tooLong.append(QStringLiteral("%1: %2 lines").arg(root.relativeFilePath(path)).arg(n));
    EXPECT_TRUE(tooLong.isEmpty()) << tooLong.join(QLatin1Char('\n')).toStdString();
}

// Qt's raster paint engine runs the pieces of a large fill or image scaling of the GUI thread's
// paints on QThreadPool::globalInstance() and waits for them; the program's own jobs go to
// AppPools' pools, so that a long one never holds a paint up. "File:line" of each job started on the
// global pool: globalInstance()->start/tryStart, QtConcurrent::run without a pool (its first
// argument names no pool), or a QtConcurrent::task spawned without onThreadPool.
QStringList globalPoolJobs(const QString &relativePath, const QString &text)
{
    static const QRegularExpression globalStart(
        QStringLiteral(R"re(QThreadPool::globalInstance\(\)\s*->\s*(start|tryStart)\b)re"));
    static const QRegularExpression run(QStringLiteral(R"re(QtConcurrent::run\s*\(\s*([^,]*))re"));
    static const QRegularExpression task(QStringLiteral(R"re(QtConcurrent::task\s*\()re"));
    QStringList found;
    auto lineOf = [&](qsizetype at) { return text.left(at).count(QLatin1Char('\n')) + 1; };
    for (auto it = globalStart.globalMatch(text); it.hasNext();)
        found.append(QStringLiteral("%1:%2").arg(relativePath).arg(lineOf(it.next().capturedStart())));
    for (auto it = run.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (!m.captured(1).contains(QLatin1String("pool"), Qt::CaseInsensitive))
            found.append(QStringLiteral("%1:%2").arg(relativePath).arg(lineOf(m.capturedStart())));
    }
    for (auto it = task.globalMatch(text); it.hasNext();) {
        const qsizetype at = it.next().capturedStart();
        const qsizetype spawn = text.indexOf(QLatin1String(".spawn("), at);
        if (!text.mid(at, spawn < 0 ? -1 : spawn - at).contains(QLatin1String(".onThreadPool(")))
            found.append(QStringLiteral("%1:%2").arg(relativePath).arg(lineOf(at)));
    }
    return found;
}

TEST(SourceTreeRules, TheRuleSeesAJobStartedOnTheGlobalPool)
{
    struct Case {
        const char *text;
        bool found;
    } cases[] = {
        {"QThreadPool::globalInstance()->start([] {});", true},
        {"QThreadPool::globalInstance() -> tryStart(job);", true},
        {"(void)QtConcurrent::run([this, back] { work(); });", true},
        {"QtConcurrent::run(\n    [this] { work(); });", true},
        {"moves.push_back(QtConcurrent::run(std::move(work)));", true},
        {"QtConcurrent::run(&AppPools::current().general(), [this] { work(); });", false},
        {"QtConcurrent::run(pool, [this] { work(); });", false},
        {"AppPools::current().general().start([] {});", false},
        {"QtConcurrent::blockingMap(pool, ranges, fn);", false},
        {"QtConcurrent::task(carry([w] { w(); })).withPriority(1).spawn(FutureResult::Ignore);", true},
        {"QtConcurrent::task([] { work(); })\n    .onThreadPool(AppPools::current().general())\n    "
         ".spawn();",
         false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(!globalPoolJobs(QStringLiteral("a/A.cpp"), QString::fromLatin1(c.text)).isEmpty(), c.found)
            << c.text;
}

TEST(SourceTreeRules, NoJobOfTheProgramRunsOnQtsGlobalPool)
{
    const QStringList files = sourceFiles();
    ASSERT_GT(files.size(), 100);
    const QDir root(sourceRoot());
    QStringList found;
    for (const QString &path : files)
        found += globalPoolJobs(root.relativeFilePath(path), readLines(path).join(QLatin1Char('\n')));
    EXPECT_TRUE(found.isEmpty()) << "start these on a pool of AppPools:\n"
                                 << found.join(QLatin1Char('\n')).toStdString();
}

// Test programs are compiled in batches of files (unity builds), where two files' helpers of the
// same name would clash, or a file's `using namespace` would reach its neighbours. Each test file
// therefore puts everything after its includes in a namespace named after the file
// (EventRecordTest.cpp: event_record_test), unique within its program.
QString testNamespace(const QString &fileName)
{
    static const QRegularExpression wordStart(
        QStringLiteral("(?<=[a-z0-9])(?=[A-Z])|(?<=[A-Z])(?=[A-Z][a-z])"));
    return QFileInfo(fileName).completeBaseName().replace(wordStart, QStringLiteral("_")).toLower();
}

// Whether the lines open the file's namespace after the last include and close it at the end.
bool keepsNamesInOwnNamespace(const QString &fileName, const QStringList &lines)
{
    static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\b)"));
    const QString name = testNamespace(fileName);
    qsizetype lastInclude = -1, opening = -1, lastLine = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (include.match(lines[i]).hasMatch())
            lastInclude = i;
        else if (opening < 0 && line == QStringLiteral("namespace ") + name)
            opening = i;
        if (!line.isEmpty())
            lastLine = i;
    }
    return opening > lastInclude && lastLine > opening &&
           lines[lastLine].trimmed() == QStringLiteral("} // namespace ") + name;
}

TEST(SourceTreeRules, TestFileNamespaceCases)
{
    EXPECT_EQ(testNamespace("EventRecordTest.cpp"), "event_record_test");
    EXPECT_EQ(testNamespace("LUTPanelModelTest.cpp"), "lut_panel_model_test");
    EXPECT_EQ(testNamespace("Mp4DamageTest.cpp"), "mp4_damage_test");
    struct Case {
        const char *what;
        QStringList lines;
        bool keeps;
    };
    const Case cases[] = {
        {"wrapped",
         {"#include <a>", "namespace a_test", "{", "TEST(A, B) {}", "} // namespace a_test"},
         true},
        {"no namespace", {"#include <a>", "TEST(A, B) {}"}, false},
        {"anonymous only", {"#include <a>", "namespace", "{", "} // namespace"}, false},
        {"include after it", {"namespace a_test", "{", "#include <a>", "} // namespace a_test"}, false},
        {"code after it", {"#include <a>", "namespace a_test", "{", "}", "TEST(A, B) {}"}, false},
        {"another file's name", {"#include <a>", "namespace b_test", "{", "} // namespace b_test"}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(keepsNamesInOwnNamespace("ATest.cpp", c.lines), c.keeps) << c.what;
}

TEST(SourceTreeRules, EveryTestFileKeepsItsNamesInItsOwnNamespace)
{
    const QDir tests(QStringLiteral(VP_TEST_SOURCE_DIR));
    QDirIterator it(tests.path(), {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    QStringList loose;
    int checked = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = tests.relativeFilePath(path);
        if (relative.startsWith(QStringLiteral("support/")))
            continue;
        ++checked;
        if (!keepsNamesInOwnNamespace(QFileInfo(path).fileName(), readLines(path)))
            loose.append(relative + QStringLiteral(": wrap it in namespace ") + testNamespace(path));
    }
    ASSERT_GT(checked, 100) << "tests not found at " << tests.path().toStdString();
    loose.sort();
    EXPECT_TRUE(loose.isEmpty()) << loose.join(QLatin1Char('\n')).toStdString();
}

} // namespace source_tree_rules_test
