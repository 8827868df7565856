// The README and the man pages name the files where the program and the tools really keep the
// user's settings and reels, as the code builds their paths.
#include "highlights/CompilationFile.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace documented_paths_test
{

namespace
{
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A path the code builds below an XDG folder, written with the variable ("$XDG_CONFIG_HOME/…").
QString asDocumented(const char *variable, const std::function<QString()> &path)
{
    const QByteArray saved = qgetenv(variable);
    const QString marker = QStringLiteral("/marker-of-") + QLatin1String(variable);
    qputenv(variable, marker.toUtf8());
    QString documented = path();
    qputenv(variable, saved);
    if (!documented.startsWith(marker + "/"))
        return QString();
    return QLatin1Char('$') + QLatin1String(variable) + documented.mid(marker.size());
}
} // namespace

TEST(DocumentedPaths, TheSettingsAndReelsAreNamedWhereTheCodeKeepsThem)
{
    const QString settings = asDocumented("XDG_CONFIG_HOME", [] { return UserDefaults::defaultFilePath(); });
    const QString reels = asDocumented("XDG_DATA_HOME", [] { return compilationfile::defaultFilePath(); });
    ASSERT_EQ(settings, "$XDG_CONFIG_HOME/Vantorel Pro/UserDefaults.json");
    ASSERT_EQ(reels, "$XDG_DATA_HOME/Vantorel Pro/compilations.json");

    const QString root = QStringLiteral(VP_TEST_SOURCE_DIR "/..");
    struct Document {
        QString file;
        QStringList names;
    } documents[] = {
        {"README.md", {settings, reels}},           {"docs/developing.md", {settings}},
        {"docs/man/vantorel-pro.1", {settings, reels}},
        {"docs/man/vantorel-reel.1", {reels}},      {"docs/man/vantorel-edit.1", {settings}},
        {"docs/man/vantorel-export.1", {settings}},
    };
    for (const Document &d : documents) {
        SCOPED_TRACE(d.file.toStdString());
        // Man pages escape their hyphens.
        const QString text =
            readText(root + "/" + d.file).replace(QStringLiteral("\\-"), QStringLiteral("-"));
        ASSERT_FALSE(text.isEmpty());
        for (const QString &name : d.names)
            EXPECT_TRUE(text.contains(name)) << name.toStdString();
        // Nothing the program keeps lies in a folder of its command's name below these two.
        for (const char *wrong : {"$XDG_CONFIG_HOME/vantorel-pro", "$XDG_DATA_HOME/vantorel-pro"})
            EXPECT_FALSE(text.contains(QLatin1String(wrong))) << wrong;
    }
}

} // namespace documented_paths_test
