/*
 * Tests a JSON-backed settings store. Typed setters and getters keep each value's JSON type across
 * a reload, and reads of the wrong type come back empty. Registered defaults sit below stored
 * values and never reach the file, changed fires only on real changes, and numbers JSON cannot
 * hold are refused. The file is written on destruction, on sync, or through an ordered background
 * writer. An unreadable or oversized file is moved aside rather than overwritten, and a failing
 * write is reported once while the values stay in memory.
 */
#include "platform/UserDefaults.h"

#include "platform/OrderedFileWriter.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace user_defaults_test
{

namespace
{

class UserDefaultsTest : public ::testing::Test
{
  protected:
    // The config subfolder does not exist yet, and the first test relies on the store creating it
    // when it writes.
    QString path() const { return dir.filePath(QStringLiteral("config/UserDefaults.json")); }
    QTemporaryDir dir;
};

TEST_F(UserDefaultsTest, ValuesKeepTheirTypeAcrossARestart)
{
    // The explicit length 9 keeps the embedded zero bytes; the plain char* constructor would stop
    // at the first one.
    const QByteArray bytes("\x00\x01\xfe\xff json", 9);
    {
        UserDefaults defaults(path());
        defaults.setBool("flag", true);
        defaults.setInteger("count", -7);
        defaults.setDouble("ratio", 1.0);
        defaults.setString("name", QStringLiteral("Grüße"));
        defaults.setData("blob", bytes);
        defaults.setValue("list", Json::array({1, "two", 3.5}));
        // A key full of slashes and punctuation must round-trip unchanged as a single key.
        defaults.setValue("/Volumes/Drive/2024-05-01_12-30-45",
                          Json::object({{"a", UserDefaults::dataValue("x")}}));
        // A dotted key must also stay one flat key and not be split into nested parts.
        defaults.setString("compilation.bulkTransition", "crossDissolve");
    } // destruction writes

    UserDefaults reread(path());
    EXPECT_EQ(reread.boolValue("flag"), true);
    EXPECT_EQ(reread.integer("count"), -7);
    // 1.0 stays a double: an integer read refuses it.
    EXPECT_EQ(reread.doubleValue("ratio"), 1.0);
    EXPECT_FALSE(reread.integer("ratio").has_value());
    EXPECT_EQ(reread.string("name"), QStringLiteral("Grüße"));
    EXPECT_EQ(reread.data("blob"), bytes);
    // Byte data is stored as an object, yet dictionary() must not hand it back as one.
    EXPECT_FALSE(reread.dictionary("blob").has_value());
    EXPECT_EQ(reread.array("list"), Json::array({1, "two", 3.5}));
    const auto dict = reread.dictionary("/Volumes/Drive/2024-05-01_12-30-45");
    ASSERT_TRUE(dict.has_value());
    // A data value nested inside a dictionary survives the reload and is decoded with the static
    // toData.
    EXPECT_EQ(UserDefaults::toData(dict->at("a")), QByteArray("x"));
    EXPECT_EQ(reread.string("compilation.bulkTransition"), QStringLiteral("crossDissolve"));
    // Hidden files are listed too, so a leftover dot-prefixed temporary file would also fail this
    // check.
    EXPECT_EQ(QDir(dir.filePath("config")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"UserDefaults.json"}); // no temporary files left
}

TEST_F(UserDefaultsTest, WrongTypedValuesReadAsAbsent)
{
    UserDefaults defaults(path());
    defaults.setString("text", "12");
    defaults.setInteger("number", 12);
    defaults.setValue("object", Json::object({{"k", 1}}));
    EXPECT_FALSE(defaults.integer("text").has_value());
    EXPECT_FALSE(defaults.string("number").has_value());
    EXPECT_FALSE(defaults.data("object").has_value());
    EXPECT_FALSE(defaults.array("object").has_value());
    EXPECT_FALSE(defaults.dictionary("text").has_value());
    EXPECT_EQ(defaults.doubleValue("number"), 12.0); // an integer is a number
    // integerForKey falls back to 0 when the stored value is not an integer.
    EXPECT_EQ(defaults.integerForKey("text"), 0);
    EXPECT_FALSE(defaults.value("missing").has_value());
}

TEST(UserDefaultsBoolRule, ReadsOtherTypesAsThePlatformDoes)
{
    struct Case {
        Json value;
        std::optional<bool> expected;
    };
    // Numbers read true when non-zero. Strings read true for yes or true in any case, or for a
    // leading non-zero integer after blanks, so "  42abc" and "-5" are true while "+0", "Y",
    // "maybe" and "" are false. Arrays, objects and data have no bool reading at all.
    const Case cases[] = {
        {true, true},
        {false, false},
        {1, true},
        {0, false},
        {-3, true},
        {0.0, false},
        {0.25, true},
        {"YES", true},
        {"yes", true},
        {"True", true},
        {"true", true},
        {"NO", false},
        {"false", false},
        {"1", true},
        {"0", false},
        {"  42abc", true},
        {"+0", false},
        {"-5", true},
        {"maybe", false},
        {"", false},
        {"Y", false},
        {Json::array(), std::nullopt},
        {Json::object({{"k", 1}}), std::nullopt},
        {UserDefaults::dataValue("1"), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UserDefaults::boolFromJson(c.value), c.expected) << c.value.dump();
}

TEST_F(UserDefaultsTest, StoredValuesHideRegisteredDefaultsWhichAreNotPersisted)
{
    {
        UserDefaults defaults(path());
        // A registered default answers only while no stored value exists: setBool hides showMap,
        // and remove shows the default again.
        defaults.registerDefaults(Json::object({{"showMap", true}, {"speedUnit", "auto"}}));
        EXPECT_TRUE(defaults.boolForKey("showMap"));
        defaults.setBool("showMap", false);
        EXPECT_FALSE(defaults.boolForKey("showMap"));
        defaults.remove("showMap");
        EXPECT_TRUE(defaults.boolForKey("showMap"));
        defaults.setString("speedUnit", "kmh");
    }
    UserDefaults reread(path());
    // Only the explicitly set key reaches the file; after the reload the registered showMap
    // default is gone.
    EXPECT_FALSE(reread.contains("showMap"));
    EXPECT_EQ(reread.string("speedUnit"), QStringLiteral("kmh"));
}

TEST_F(UserDefaultsTest, ChangedIsEmittedForRealChangesOnly)
{
    UserDefaults defaults(path());
    QStringList spy;
    QObject::connect(&defaults, &UserDefaults::changed, [&spy](const QString &key) { spy.append(key); });
    defaults.setInteger("n", 1);
    defaults.setInteger("n", 1);  // same value
    defaults.setDouble("n", 1.0); // same number, other type: a change
    defaults.remove("n");
    defaults.remove("n"); // nothing to remove
    defaults.registerDefaults(Json::object({{"n", 5}}));
    // Three emissions: the first setInteger, the change to double and the first remove. The
    // repeated set, the second remove and registerDefaults emit nothing.
    EXPECT_EQ(spy, QStringList({"n", "n", "n"}));
}

TEST_F(UserDefaultsTest, RefusesNumbersJsonCannotHold)
{
    UserDefaults defaults(path());
    // NaN and infinity have no JSON form, so the setters return false and store nothing, even when
    // the bad number sits inside an array.
    EXPECT_FALSE(defaults.setDouble("x", std::nan("")));
    EXPECT_FALSE(defaults.setValue("y", Json::array({std::numeric_limits<double>::infinity()})));
    EXPECT_FALSE(defaults.contains("x"));
    EXPECT_FALSE(defaults.contains("y"));
}

TEST_F(UserDefaultsTest, SyncWritesPendingChangesImmediately)
{
    UserDefaults defaults(path());
    defaults.setString("k", "v");
    ASSERT_TRUE(defaults.sync());
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // json::parse yields an optional, which is empty when the bytes are not valid JSON.
    const auto doc = json::parse(file.readAll());
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->at("k"), "v");
}

TEST_F(UserDefaultsTest, AnUnreadableDocumentIsMovedAsideNotOverwritten)
{
    QDir().mkpath(dir.filePath("config"));
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A cut-off object makes the file unparseable.
    file.write("{\"truncated\": ");
    file.close();
    {
        UserDefaults defaults(path());
        // Construction goes on with an empty document instead of failing.
        EXPECT_FALSE(defaults.contains("truncated"));
        defaults.setBool("fresh", true);
        ASSERT_TRUE(defaults.sync());
    }
    // The original bytes are kept under a name with an unreadable- suffix, and exactly one such
    // copy is expected.
    const QStringList copies = QDir(dir.filePath("config")).entryList({"UserDefaults.json.unreadable-*"});
    ASSERT_EQ(copies.size(), 1);
    QFile aside(dir.filePath("config/" + copies[0]));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("{\"truncated\": "));
    UserDefaults reread(path());
    EXPECT_TRUE(reread.boolForKey("fresh"));
}

TEST_F(UserDefaultsTest, MalformedDataReadsAsAbsent)
{
    UserDefaults defaults(path());
    // A $data member that cannot be decoded must read as absent.
    defaults.setValue("bad", Json::object({{"$data", "not base64 !!"}}));
    EXPECT_FALSE(defaults.data("bad").has_value());
}

} // namespace

TEST_F(UserDefaultsTest, ADocumentOverTheCapIsMovedAsideUnread)
{
    // Valid JSON, padded past 64 MiB with spaces: it is set aside, not read into memory.
    QDir().mkpath(dir.filePath("config"));
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"big\": true");
    // 64 chunks of 1 MiB plus the braces put the file just past 64 MiB.
    const QByteArray spaces(1 << 20, ' ');
    for (int i = 0; i < 64; ++i)
        file.write(spaces);
    file.write("}");
    file.close();
    const qint64 size = QFileInfo(path()).size();
    {
        UserDefaults defaults(path());
        EXPECT_FALSE(defaults.contains("big"));
        defaults.setBool("fresh", true);
        ASSERT_TRUE(defaults.sync());
    }
    const QStringList copies = QDir(dir.filePath("config")).entryList({"UserDefaults.json.unreadable-*"});
    ASSERT_EQ(copies.size(), 1);
    // The equal size shows the file was moved whole and not rewritten.
    EXPECT_EQ(QFileInfo(dir.filePath("config/" + copies[0])).size(), size);
    UserDefaults reread(path());
    EXPECT_TRUE(reread.boolForKey("fresh"));
    // The big key is not recovered from the moved copy.
    EXPECT_FALSE(reread.contains("big"));
}

// The settings file is written by the ordered background writer, never on the thread that made
// the change; a failing write is told once with the reason, the values stay, and the next write
// lands them all.
TEST_F(UserDefaultsTest, WritesGoToTheBackgroundWriterAndAFailureIsToldOnce)
{
    std::atomic<bool> failing{false};
    std::atomic<int> writes{0};
    std::atomic<bool> onCallingThread{false};
    const std::thread::id gui = std::this_thread::get_id();
    // The write function counts its calls, notes whether it ran on the test's thread, and fails
    // with a reason while failing is set; otherwise it uses writeAtomically.
    auto writer = std::make_shared<OrderedFileWriter>([&](const QString &p, const QByteArray &bytes) {
        ++writes;
        if (std::this_thread::get_id() == gui)
            onCallingThread = true;
        if (failing) {
            OrderedFileWriter::setFailureReason("No space left on device");
            return false;
        }
        return OrderedFileWriter::writeAtomically(p, bytes);
    });
    QDir().mkpath(dir.filePath("config"));
    UserDefaults defaults(path(), writer);
    QStringList told;
    QObject::connect(&defaults, &UserDefaults::writeFailed,
                     [&](const QString &p, const QString &reason) { told << p + " | " + reason; });
    // The event loop is pumped on both sides of flushAll, so the queued write is handed over and
    // its result is delivered before the checks run.
    auto settle = [&] {
        QCoreApplication::processEvents(); // the change's write is handed over
        writer->flushAll();
        QCoreApplication::processEvents(); // its outcome comes back
    };

    defaults.setBool("a", true);
    defaults.setBool("b", true); // the same turn: one write
    settle();
    EXPECT_EQ(writes.load(), 1);
    EXPECT_FALSE(onCallingThread.load());
    // A second store on the same writer rereads the file, which proves the batched write landed.
    EXPECT_TRUE(UserDefaults(path(), writer).boolForKey("b"));

    failing = true;
    defaults.setInteger("c", 3);
    settle();
    // This second failing write must not repeat the report.
    defaults.setInteger("d", 4);
    settle();
    ASSERT_EQ(told.size(), 1) << "told once for the file";
    EXPECT_EQ(told[0], path() + " | No space left on device");
    EXPECT_EQ(defaults.integerForKey("d"), 4) << "kept in memory";

    failing = false;
    defaults.setInteger("e", 5);
    settle();
    UserDefaults reread(path(), writer);
    // The successful write carries c and d from the failed rounds along with e, because each write
    // holds the whole document.
    EXPECT_EQ(reread.integerForKey("c"), 3);
    EXPECT_EQ(reread.integerForKey("d"), 4);
    EXPECT_EQ(reread.integerForKey("e"), 5);
    // The recovery raises no further report.
    EXPECT_EQ(told.size(), 1);
}

} // namespace user_defaults_test
