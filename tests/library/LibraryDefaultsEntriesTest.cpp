// The library's lists in the settings are read entry by entry: an entry of another type is left
// out alone and noted, the rest stands, and a write of the list keeps the entry as it was.
#include "library/LibraryDefaults.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace library_defaults_entries_test
{

namespace
{

// Each case stores one raw value under "List", reads it back through a typed reader turned into
// text, then changes the list through the matching writer and compares the whole raw value left in
// the file.
struct Case {
    const char *name;
    Json stored;                                       // the value in the file
    std::function<QString(const UserDefaults &)> read; // what the reader takes, as text
    QString readText;
    std::function<void(UserDefaults &)> write; // a change of the list through its writer
    // The complete stored value after the write, so any bad entry kept from before shows up here
    // next to the new ones.
    Json written;
};

// An absent list gives an empty string, since value_or falls back to an empty DataEntries.
QString dataText(const std::optional<librarydefaults::DataEntries> &entries)
{
    QStringList parts;
    for (const auto &[name, bytes] : entries.value_or(librarydefaults::DataEntries()))
        parts << name + "=" + QString::fromUtf8(bytes);
    return parts.join(',');
}

// Wraps bytes in the form UserDefaults uses for data, so a stored entry and an expected entry are
// built the same way.
Json data(const QByteArray &bytes)
{
    return UserDefaults::dataValue(bytes);
}

} // namespace

TEST(LibraryDefaultsEntries, ABadEntryIsLeftOutAloneNotedAndWrittenBack)
{
    using namespace librarydefaults;
    // A string where a number belongs; the "times" cases use it as the one bad entry.
    const Json bad = "yesterday";
    // In the "strings" case the 5 is skipped on reading but written back after the new "/c".
    // Setting "/b" again in the third case replaces the bad entry instead of keeping both. In
    // "data" only "/a" has the form data() makes; the other four are kept as they were. A path
    // list with one non-string item (the 2) is dropped whole, and an empty write still keeps it.
    const Case cases[] = {
        {"strings", Json::array({"/a", 5, "/b"}),
         [](const UserDefaults &d) { return stringArray(d, "List")->join(','); }, "/a,/b",
         [](UserDefaults &d) { setStringArray(d, "List", {"/c"}); }, Json::array({"/c", 5})},
        {"times", Json::object({{"/a", 1.5}, {"/b", bad}, {"/c", 2}}),
         [](const UserDefaults &d) {
             QStringList parts;
             const auto times = numbers(d, "List");
             for (const auto &[name, time] : *times)
                 parts << name + "=" + QString::number(time);
             return parts.join(',');
         },
         "/a=1.5,/c=2",
         [](UserDefaults &d) {
             setNumbers(d, "List", {{"/d", 3.0}});
         },
         Json::object({{"/b", bad}, {"/d", 3.0}})},
        {"a time set again under the bad one's name", Json::object({{"/a", 1.5}, {"/b", bad}}),
         [](const UserDefaults &d) { return QString::number(numbers(d, "List")->size()); }, "1",
         [](UserDefaults &d) {
             setNumbers(d, "List", {{"/b", 4.0}});
         },
         Json::object({{"/b", 4.0}})},
        {"data",
         Json::object({{"/a", data("A")},
                       {"/n", Json::object({{"$data", 5}})},
                       {"/s", "QQ=="},
                       {"/x", Json::object({{"$data", "!!!"}})},
                       {"/k", Json::object({{"$data", "QQ=="}, {"more", 1}})}}),
         [](const UserDefaults &d) { return dataText(dataEntries(d, "List")); }, "/a=A",
         [](UserDefaults &d) {
             setDataEntries(d, "List", {{"/b", "B"}});
         },
         Json::object({{"/b", data("B")},
                       {"/n", Json::object({{"$data", 5}})},
                       {"/s", "QQ=="},
                       {"/x", Json::object({{"$data", "!!!"}})},
                       {"/k", Json::object({{"$data", "QQ=="}, {"more", 1}})}})},
        {"path lists", Json::object({{"/a", Json::array({"/a/1"})}, {"/b", Json::array({"/b/1", 2})}}),
         [](const UserDefaults &d) {
             QStringList parts;
             const auto lists = pathLists(d, "List");
             for (const auto &[name, list] : *lists)
                 parts << name + "=" + list.join('+');
             return parts.join(',');
         },
         "/a=/a/1", [](UserDefaults &d) { setPathLists(d, "List", {}); },
         Json::object({{"/b", Json::array({"/b/1", 2})}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath("settings.json"));
        // Counts entriesUnreadable signals for this case only; each case builds its own defaults
        // in a fresh temporary folder.
        int told = 0;
        QObject::connect(&defaults, &UserDefaults::entriesUnreadable, [&] { ++told; });
        defaults.setValue("List", c.stored);
        EXPECT_EQ(c.read(defaults), c.readText);
        // The list is noted under its key exactly once, with a count of at least one, right after
        // the first read.
        ASSERT_EQ(defaults.unreadableEntries().count("List"), 1u);
        EXPECT_GE(defaults.unreadableEntries().at("List"), 1);
        // The signal must be queued: a read that emitted it synchronously would make this zero
        // check fail.
        EXPECT_EQ(told, 0) << "told later, never from inside a read";
        c.read(defaults);
        // Delivers the queued notice; later reads must not queue a second one.
        QCoreApplication::processEvents();
        c.read(defaults);
        QCoreApplication::processEvents();
        EXPECT_EQ(told, 1) << "told once, however often the list is read";
        c.write(defaults);
        // On failure the stored value is dumped so the kept entries can be seen.
        EXPECT_EQ(*defaults.value("List"), c.written) << defaults.value("List")->dump();
    }
}

TEST(LibraryDefaultsEntries, AListWithoutBadEntriesIsNotNotedAndAValueOfAnotherKindReadsAbsent)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("settings.json"));
    defaults.setValue("List", Json::array({"/a"}));
    // A list with no bad entry reads whole and adds nothing to unreadableEntries.
    EXPECT_EQ(librarydefaults::stringArray(defaults, "List"), QStringList{"/a"});
    defaults.setValue("Marks", "not a dictionary");
    // A value of another kind as a whole reads as absent, and is not noted as having bad entries.
    EXPECT_EQ(librarydefaults::numbers(defaults, "Marks"), std::nullopt);
    EXPECT_TRUE(defaults.unreadableEntries().empty());
    // Once the bad entry is gone from the file, the list is no longer noted.
    defaults.setValue("List", Json::array({"/a", 1}));
    librarydefaults::stringArray(defaults, "List");
    // Reading the list again after a bad item is added notes it once more.
    EXPECT_EQ(defaults.unreadableEntries().size(), 1u);
    defaults.setValue("List", Json::array({"/a"}));
    librarydefaults::stringArray(defaults, "List");
    EXPECT_TRUE(defaults.unreadableEntries().empty());
}

} // namespace library_defaults_entries_test
