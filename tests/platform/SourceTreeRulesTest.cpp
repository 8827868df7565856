// The source tree's own rules, checked on the files themselves: every include points down the
// layers (each folder includes only its own and lower layers), and no source file grows past
// 1,000 lines.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <gtest/gtest.h>

#include <map>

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
