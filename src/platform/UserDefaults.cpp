/*
 * Holds a program's user settings as one JSON object in memory, written to a file through a shared
 * ordered writer. Reads fall back from stored values to registered defaults. Each change marks the
 * document dirty and restarts a zero-interval single-shot timer, so changes made in one pass of
 * the event loop reach one submitWrite. Every write passes through a merge guard told what was
 * read and saved, and takeMerges adopts the document the guard's outcome returns and announces
 * changed keys. A file that could not be read is moved aside before the first write rather than
 * overwritten.
 */
#include "platform/UserDefaults.h"

#include "platform/BoundedFile.h"
#include "platform/FileMergeGuard.h"
#include "platform/FileRename.h"
#include "platform/GuardedCall.h"
#include "platform/JsonMerge.h"
#include "platform/MergedSaveJob.h"
#include "platform/OrderedFileWriter.h"
#include "platform/ProgramIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>
#include <limits>

namespace
{

// The key of a one-member object whose string holds base64 bytes; see dataValue and isData.
const char *const kDataKey = "$data";

std::string keyOf(const QString &key)
{
    return key.toStdString();
}

const Json *find(const Json &object, const std::string &key)
{
    auto it = object.find(key);
    // The pointer refers into `object` and lasts only while that object is unchanged.
    return it == object.end() ? nullptr : &*it;
}

// Parses the leading integer of a text the way the platform's string-to-int does: optional
// white space, an optional sign, then digits; anything else ends the number.
bool leadingIntegerIsNonZero(const QString &text)
{
    qsizetype i = 0;
    // Example: "  -007x" skips the spaces and sign, passes both zeros and returns true at 7; "0x1"
    // stops at 'x' with false; an empty text gives false.
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < u'0' || c > u'9')
            return false;
        if (c != u'0')
            return true;
    }
    return false;
}

} // namespace

UserDefaults::UserDefaults(QObject *parent) : UserDefaults(defaultFilePath(), parent) {}

UserDefaults::UserDefaults(const QString &filePath, QObject *parent)
    : UserDefaults(filePath, OrderedFileWriter::shared(), parent)
{
}

UserDefaults::UserDefaults(const QString &filePath, std::shared_ptr<OrderedFileWriter> writer,
                           QObject *parent)
    : QObject(parent), m_filePath(filePath), m_writer(std::move(writer)),
      m_guard(std::make_shared<FileMergeGuard<Json>>(
          filePath, filePath + QStringLiteral(".conflict-"),
          filemerge::jsonStrategy(
              kSettingsMaxBytes,
              [](const QByteArray &bytes) -> std::optional<Json> {
                  // Only a JSON object counts as a settings document; anything else parses as
                  // nothing.
                  auto parsed = json::parse(bytes);
                  if (!parsed || !parsed->is_object())
                      return std::nullopt;
                  return parsed;
              },
              [](const Json &document) -> std::optional<QByteArray> { return json::dump(document); })))
{
    // The completion each write job gets; submitWrite passes this one object to every job.
    m_writeEndedBound = guarded::bind<bool, QString>(
        this, std::function<void(bool, QString)>(
                  [this](bool written, const QString &reason) { writeEnded(written, reason); }));
    m_writeTimer.setSingleShot(true);
    // A zero interval fires on the next event-loop pass, and each start() restarts it, so a burst
    // of changes gives one write.
    m_writeTimer.setInterval(0);
    connect(&m_writeTimer, &QTimer::timeout, this, [this] { submitWrite(); });
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { sync(); });
    load();
}

UserDefaults::~UserDefaults()
{
    sync();
}

QString UserDefaults::defaultFilePath()
{
    // Built from the program's own name rather than the running executable's, so a tool started
    // without a settings file of its own reads and writes the program's.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
           programidentity::applicationName() + QStringLiteral("/UserDefaults.json");
}

void UserDefaults::load()
{
    // A missing file leaves m_values empty and tells the guard there was nothing on disk.
    if (!QFileInfo::exists(m_filePath)) {
        m_guard->noteRead(std::nullopt);
        return;
    }
    // Capped like every document read whole: a huge file is set aside, not read into memory.
    const std::optional<QByteArray> bytes = readBounded(m_filePath, kSettingsMaxBytes);
    const auto parsed = bytes ? json::parse(*bytes) : std::nullopt;
    // A file that is too large, unparsable or not an object leaves the values empty and flags it
    // to be moved aside by prepareSettingsWrite before anything is written over it.
    if (!parsed || !parsed->is_object()) {
        m_loadFailed = true;
        m_setAside->pending = true;
        m_guard->noteRead(std::nullopt);
        return;
    }
    m_values = *parsed;
    m_guard->noteRead(m_values);
}

std::optional<Json> UserDefaults::value(const QString &key) const
{
    const std::string k = keyOf(key);
    // A stored value always hides a registered default of the same key.
    if (const Json *v = find(m_values, k))
        return *v;
    if (const Json *v = find(m_registered, k))
        return *v;
    return std::nullopt;
}

bool UserDefaults::setValue(const QString &key, const Json &value)
{
    // Setting null is a removal, after which value() may return a registered default again.
    if (value.is_null()) {
        remove(key);
        return true;
    }
    if (!json::isFiniteNumberTree(value))
        return false;
    const std::string k = keyOf(key);
    // Compare the text: JSON equality treats 1 and 1.0 as equal, but the stored type matters.
    if (const Json *old = find(m_values, k); old && json::dump(*old) == json::dump(value))
        return true;
    m_values[k] = value;
    scheduleWrite();
    emit changed(key);
    return true;
}

void UserDefaults::remove(const QString &key)
{
    // erase() returns the number removed; a missing key causes no write and no signal.
    if (m_values.erase(keyOf(key)) == 0)
        return;
    scheduleWrite();
    emit changed(key);
}

std::optional<bool> UserDefaults::boolValue(const QString &key) const
{
    const auto v = value(key);
    return v ? boolFromJson(*v) : std::nullopt;
}

std::optional<int64_t> UserDefaults::integer(const QString &key) const
{
    const auto v = value(key);
    if (!v)
        return std::nullopt;
    // Unsigned values above the int64 maximum, and every float even 2.0, give nullopt.
    if (v->is_number_unsigned()) {
        const uint64_t u = v->get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        return static_cast<int64_t>(u);
    }
    if (v->is_number_integer())
        return v->get<int64_t>();
    return std::nullopt;
}

std::optional<double> UserDefaults::doubleValue(const QString &key) const
{
    const auto v = value(key);
    if (!v || !v->is_number())
        return std::nullopt;
    // get<double>() also converts integers, so 3 reads as 3.0.
    const double d = v->get<double>();
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const auto v = value(key);
    if (!v || !v->is_string())
        return std::nullopt;
    return json::toQString(*v);
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    const auto v = value(key);
    return v ? toData(*v) : std::nullopt;
}

std::optional<Json> UserDefaults::array(const QString &key) const
{
    const auto v = value(key);
    if (!v || !v->is_array())
        return std::nullopt;
    return v;
}

std::optional<Json> UserDefaults::dictionary(const QString &key) const
{
    const auto v = value(key);
    // Data wrappers are objects too, but they are not offered as dictionaries.
    if (!v || !v->is_object() || isData(*v))
        return std::nullopt;
    return v;
}

void UserDefaults::registerDefaults(const Json &defaults)
{
    if (!defaults.is_object())
        return;
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        // Null and non-finite values are skipped; a repeated key overwrites the earlier default.
        // Defaults are never written to the file and emit no signal.
        if (it.value().is_null() || !json::isFiniteNumberTree(it.value()))
            continue;
        m_registered[it.key()] = it.value();
    }
}

namespace
{

// Runs on the writer's thread just before each write of the settings file.
bool prepareSettingsWrite(const QString &filePath, UserDefaults::SetAside &aside)
{
    const QFileInfo info(filePath);
    // Runs on the writer's thread, so failures are reported through setFailureReason instead of
    // signals.
    if (!QDir().mkpath(info.absolutePath())) {
        OrderedFileWriter::setFailureReason(
            QStringLiteral("the folder %1 cannot be made").arg(info.absolutePath()));
        return false;
    }
    return aside.moveIfPending(filePath);
}

} // namespace

bool UserDefaults::SetAside::moveIfPending(const QString &filePath)
{
    // The mutex is needed because this runs both on the writer's thread, before a write, and on
    // the owner's thread from setAsideUnreadableFile.
    std::lock_guard lock(mutex);
    if (!pending)
        return true;
    // The document on disk could not be read; keep it for the user rather than replace it, under
    // a name of its own (an earlier copy is never replaced).
    QString moved;
    const int error = FileRename::moveAside(filePath, &moved);
    // ENOENT means the file is already gone, so there is nothing left to keep.
    if (error != 0 && error != ENOENT) {
        OrderedFileWriter::setFailureReason(FileRename::errorText(error));
        return false;
    }
    pending = false;
    movedTo = moved;
    return true;
}

QString UserDefaults::setAsideUnreadableFile()
{
    if (!m_loadFailed)
        return QString();
    // A move that fails here leaves `pending` set, so the next write tries again.
    if (!m_setAside->moveIfPending(m_filePath))
        return QString(); // tried again before the first write
    // Answered once: one notice for one copy, however many windows open.
    std::lock_guard lock(m_setAside->mutex);
    return std::exchange(m_setAside->movedTo, QString());
}

void UserDefaults::submitWrite()
{
    // Stopping the timer keeps a direct call from sync() or flusher() from being followed by a
    // second, empty run.
    m_writeTimer.stop();
    if (!m_dirty)
        return;
    m_dirty = false;
    // A snapshot shared with the guard and the job, so edits made after this point do not touch
    // the bytes being written.
    auto mine = std::make_shared<const Json>(m_values);
    m_guard->noteSave(mine);
    m_writer->submit(mergedSaveJob(
        m_filePath, json::dump(*mine), m_guard, mine,
        [path = m_filePath, aside = m_setAside] { return prepareSettingsWrite(path, *aside); },
        m_writeEndedBound));
}

void UserDefaults::writeEnded(bool written, const QString &reason)
{
    if (written) {
        m_failureShown = false;
        takeMerges();
        return;
    }
    // The values are still here: the next change or sync writes them whole again.
    m_dirty = true;
    // Only the first failure in a row is signalled; a successful write resets the flag.
    if (std::exchange(m_failureShown, true))
        return;
    emit writeFailed(m_filePath, reason);
}

void UserDefaults::takeMerges()
{
    const Json before = m_values;
    const FileMergeGuard<Json>::Outcome outcome =
        m_guard->takeOutcome([&] { return std::make_shared<const Json>(before); });
    if (outcome.next) {
        m_values = *outcome.next;
        // The first pass over the old keys reports keys that changed or disappeared; the second
        // reports only keys new in m_values. Example: before {a:1,b:2}, after {a:1,b:3,c:4} emits
        // b, then c.
        for (const Json *side : {&before, static_cast<const Json *>(&m_values)})
            for (auto it = side->begin(); it != side->end(); ++it) {
                const Json *a = find(before, it.key());
                const Json *b = find(m_values, it.key());
                if (side == &m_values && a)
                    continue; // told from the first pass
                if (!a || !b || json::dump(*a) != json::dump(*b))
                    emit changed(QString::fromStdString(it.key()));
            }
    }
    for (const auto &kept : outcome.keptCopies)
        emit keptCopy(m_filePath, kept.text);
}

bool UserDefaults::sync()
{
    submitWrite();
    // On failure the document is marked dirty again so a later change or sync retries it whole.
    if (m_writer->flush(m_filePath)) {
        takeMerges();
        return true;
    }
    m_dirty = true;
    return false;
}

std::function<bool()> UserDefaults::flusher()
{
    submitWrite();
    // The closure holds copies of the writer pointer and path, not `this`, so it can run after
    // this object is gone.
    return [writer = m_writer, path = m_filePath] { return writer->flush(path); };
}

void UserDefaults::scheduleWrite()
{
    m_dirty = true;
    m_writeTimer.start();
}

Json UserDefaults::dataValue(const QByteArray &bytes)
{
    Json j = Json::object();
    // Stored as {"$data": base64}; isData accepts exactly that shape: one member holding a string.
    j[kDataKey] = bytes.toBase64().toStdString();
    return j;
}

bool UserDefaults::isData(const Json &value)
{
    if (!value.is_object() || value.size() != 1)
        return false;
    const Json *text = find(value, kDataKey);
    return text && text->is_string();
}

std::optional<QByteArray> UserDefaults::toData(const Json &value)
{
    if (!isData(value))
        return std::nullopt;
    const auto &text = value.at(kDataKey).get_ref<const std::string &>();
    // Decoding aborts on any invalid base64, which yields nullopt rather than partial bytes.
    auto decoded = QByteArray::fromBase64Encoding(QByteArray(text.data(), qsizetype(text.size())),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

void UserDefaults::noteUnreadableEntries(const QString &key, int count) const
{
    // A count of zero or less forgets the key.
    if (count <= 0) {
        m_unreadableEntries.erase(key);
        return;
    }
    m_unreadableEntries[key] = count;
    // m_unreadableTold is only ever set, so entriesUnreadable is emitted at most once per object.
    if (std::exchange(m_unreadableTold, true))
        return;
    auto *self = const_cast<UserDefaults *>(this);
    // Posted through a zero-delay timer so listeners run after the current const read has
    // returned.
    QTimer::singleShot(0, self, [self] { emit self->entriesUnreadable(); });
}

std::optional<bool> UserDefaults::boolFromJson(const Json &value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number_integer() || value.is_number_unsigned())
        return value.get<int64_t>() != 0;
    if (value.is_number_float())
        return value.get<double>() != 0.0;
    if (value.is_string()) {
        // After trimming, "yes"/"true" and "no"/"false" match in any case; other text goes by its
        // leading integer, so "1" is true and "0" or "maybe" is false.
        const QString text = json::toQString(value).trimmed();
        if (text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
            text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0 ||
            text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        return leadingIntegerIsNonZero(text);
    }
    return std::nullopt;
}
