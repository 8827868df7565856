// One damaged entry of a list in the settings file, read by the tools that read the library:
// `vp-inspect library` lists every other event, `vp-library import` adds its folder and saves
// the damaged entry back as it was, and both say what they left out.
#include "platform/Json.h"
#include "support/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace damaged_settings_entries_test
{

namespace
{

// An event folder with one (empty) front-camera minute file: enough for the folder scan.
QString makeEvent(const QString &folder)
{
    // The file name is the first 16 characters of the folder name plus -front.mp4, e.g.
    // 2024-05-01_12-30-front.mp4 for 2024-05-01_12-30-45. Opening it for writing creates it empty.
    QDir().mkpath(folder);
    QFile file(folder + "/" + QDir(folder).dirName().left(16) + "-front.mp4");
    file.open(QIODevice::WriteOnly);
    return folder;
}

Json readJson(const QString &path)
{
    QFile f(path);
    // A missing or unparsable file reads as an empty Json.
    if (!f.open(QIODevice::ReadOnly))
        return Json();
    return json::parse(f.readAll()).value_or(Json());
}

void writeJson(const QString &path, const Json &document)
{
    QFile f(path);
    // A failed ASSERT here ends only this helper, not the calling test.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QByteArray bytes = json::dump(document);
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Event ids from a JSON array listing, sorted so comparisons ignore order; anything but an array
// gives an empty list.
QStringList eventIds(const QByteArray &listing)
{
    QStringList ids;
    const auto parsed = json::parse(listing);
    if (parsed && parsed->is_array())
        for (const Json &event : *parsed)
            ids << json::toQString(event.at("id"));
    ids.sort();
    return ids;
}

} // namespace

TEST(DamagedSettingsEntries, ABadEntryIsLeftOutAloneToldAndSavedBackAsItWas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = QDir(dir.path()).canonicalPath();
    const QString first = makeEvent(root + "/lib/SavedClips/2024-05-01_12-30-45");
    const QString second = makeEvent(root + "/lib/SentryClips/2024-05-02_08-00-00");
    const QString third = makeEvent(root + "/more/SavedClips/2024-05-03_09-00-00");
    const QString clean = root + "/clean.json";
    // Clean settings made by importing lib, which holds the first two events; the third folder is
    // imported later in each case.
    const ToolRun made = runTool("vp-library", {"import", clean, root + "/lib"});
    ASSERT_EQ(made.exitCode, 0) << made.out.toStdString() << made.err.toStdString();
    const Json base = readJson(clean);
    ASSERT_TRUE(base.contains("ImportedEventPaths") && base.contains("ClipFolderBookmarks"));
    const std::string firstKey = first.toStdString();
    // A valid bookmark value, reused to build a damaged one that differs only by an extra key.
    const Json goodBookmark = base.at("ClipFolderBookmarks").begin().value();

    struct Case {
        const char *name;
        const char *key;
        std::string entry; // the damaged entry's name in a dictionary; empty: the value is an array
        Json bad;
        QStringList listed; // what vp-inspect lists
    };
    // A bad time for the first event drops it from the listing. Damaged entries for a gone path
    // leave both events listed. The last case replaces the removed-events array with the first
    // event and a number, so the first event is excluded.
    const Case cases[] = {
        {"a time that is text", "ImportedEventPaths", firstKey, "yesterday", {second}},
        {"a mark of another event that is text",
         "ImportedEventPaths",
         "/media/gone/2024-01-01_00-00-00",
         "yesterday",
         {first, second}},
        {"data that is a number",
         "ClipFolderBookmarks",
         "/media/gone",
         Json::object({{"$data", 5}}),
         {first, second}},
        {"data that is a plain string",
         "ClipFolderBookmarks",
         "/media/gone",
         "eyJwYXRoIjoiIn0=",
         {first, second}},
        {"data that is not base64",
         "ClipFolderBookmarks",
         "/media/gone",
         Json::object({{"$data", "!!!"}}),
         {first, second}},
        {"data with another key",
         "ClipFolderBookmarks",
         "/media/gone",
         Json::object({{"$data", goodBookmark.at("$data")}, {"extra", 1}}),
         {first, second}},
        {"a number among the removed events", "ExcludedEventPaths", "", Json::array({firstKey, 5}), {second}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the clean settings, so no damage carries over between cases.
        Json damaged = base;
        if (c.entry.empty())
            damaged[c.key] = c.bad;
        else
            damaged[c.key][c.entry] = c.bad;
        const QString settings = root + "/settings.json";
        writeJson(settings, damaged);

        const ToolRun inspected = runTool("vp-inspect", {"library", settings});
        ASSERT_EQ(inspected.exitCode, 0) << inspected.out.toStdString() << inspected.err.toStdString();
        EXPECT_EQ(eventIds(inspected.out), c.listed) << inspected.out.toStdString();
        // Each tool must report the one left-out entry on stderr exactly once.
        const QByteArray told = "left out 1 entry of " + QByteArray(c.key);
        EXPECT_EQ(inspected.err.count(told), 1) << inspected.err.toStdString();

        const ToolRun imported = runTool("vp-library", {"import", settings, root + "/more"});
        ASSERT_EQ(imported.exitCode, 0) << imported.out.toStdString() << imported.err.toStdString();
        // Import prints the event count: the events listed before, plus the third.
        EXPECT_EQ(imported.out.trimmed(),
                  QByteArray(R"({"events":)") + QByteArray::number(c.listed.size() + 1) + "}");
        EXPECT_EQ(imported.err.count(told), 1) << imported.err.toStdString();

        // The damaged entry is written back as it was; every other entry of the list stands,
        // and the new folder joined.
        const Json saved = readJson(settings);
        if (c.entry.empty())
            EXPECT_EQ(saved.at(c.key), c.bad);
        else
            EXPECT_EQ(saved.at(c.key).at(c.entry), c.bad);
        // All three events stay imported, including the first, whose damaged entry is written back
        // under its own key.
        for (const QString &event : {first, second, third})
            EXPECT_TRUE(saved.at("ImportedEventPaths").contains(event.toStdString())) << event.toStdString();
        // One new bookmark for the imported folder, plus one more when the damaged entry was
        // itself a bookmark added under /media/gone.
        EXPECT_EQ(saved.at("ClipFolderBookmarks").size(),
                  base.at("ClipFolderBookmarks").size() + 1 + (c.key == std::string("ClipFolderBookmarks")));
        // A fresh listing must show the third event alongside those listed before.
        const ToolRun after = runTool("vp-inspect", {"library", settings});
        QStringList listedAfter = c.listed + QStringList{third};
        listedAfter.sort();
        EXPECT_EQ(eventIds(after.out), listedAfter) << after.out.toStdString();
    }
}

} // namespace damaged_settings_entries_test
