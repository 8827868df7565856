// The program's menu entry as file managers read it: it takes folders ("%F"), offers itself in
// "Open With" for them (MimeType inode/directory), and is a valid desktop entry.

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace desktop_entry_test
{

namespace
{
const QString kEntry = QStringLiteral(VP_TEST_SOURCE_DIR "/../src/app/vantorel-pro.desktop");

// The values of the entry's main group by key.
QMap<QString, QString> entryValues()
{
    QFile file(kEntry);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QMap<QString, QString> values;
    bool main = false;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'['))
            main = line == u"[Desktop Entry]";
        else if (main && line.contains(u'='))
            values.insert(line.section(u'=', 0, 0).trimmed(), line.section(u'=', 1).trimmed());
    }
    return values;
}
} // namespace

TEST(DesktopEntry, FileManagersOfferTheProgramForFoldersAndTheEntryIsValid)
{
    const QMap<QString, QString> values = entryValues();
    ASSERT_FALSE(values.isEmpty()) << kEntry.toStdString();
    EXPECT_EQ(values.value("Exec"), "vantorel-pro %F");
    EXPECT_TRUE(values.value("MimeType").split(u';').contains("inode/directory"))
        << values.value("MimeType").toStdString();
    EXPECT_TRUE(values.value("MimeType").endsWith(u';'));

    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed (desktop-file-utils)";
    QProcess validate;
    validate.start(validator, {kEntry});
    ASSERT_TRUE(validate.waitForFinished(60000));
    EXPECT_EQ(validate.exitCode(), 0)
        << validate.readAllStandardOutput().toStdString() << validate.readAllStandardError().toStdString();
    EXPECT_TRUE(validate.readAllStandardOutput().trimmed().isEmpty()) << "no warning either";
}

} // namespace desktop_entry_test
