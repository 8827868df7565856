/*
 * Finds encrypted camera files whose keys are missing and fetches those keys from a key service
 * over HTTP(S) in batches. cameraFilesBelow and missingKeys run first on the disk and turn folders
 * into one Request per key name. A KeyFetch then takes those requests: start() checks the address
 * and token, drops keys the store already holds and calls sendNextBatch. Each answer reaches
 * takeAnswer, which checks every returned key against one of its files and adds the good ones to
 * the ClipKeyStore, then calls sendNextBatch again. This repeats until the list is used up or a
 * failure or cancel ends it. finish() reports the Outcome, and the ended flag keeps that report to
 * one.
 */
#include "platform/crypt/ClipKeyFetch.h"

#include "platform/Json.h"
#include "platform/PositionalFile.h"
#include "platform/crypt/CameraFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

namespace clipkeys
{

namespace
{

// Compares all four fields in order, so two names count as one map key only when vin, keyId,
// timestamp and wrappedKey all match.
struct KeyNameOrder {
    bool operator()(const ClipKeyName &a, const ClipKeyName &b) const
    {
        return std::tie(a.vin, a.keyId, a.timestamp, a.wrappedKey) <
               std::tie(b.vin, b.keyId, b.timestamp, b.wrappedKey);
    }
};

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// Adds this folder's *.mp4 files in name order before going deeper, and depth counts the levels
// left, so depth 0 reads only this folder. seen holds absolute paths, so a file reached twice (a
// folder given together with its parent) is listed once. Symbolic links are skipped both as files
// and as folders, which also keeps the recursion from looping. QDir's filter leaves out hidden
// entries unless asked for them.
void collectCameraFiles(const QString &folder, int depth, QStringList &files, QSet<QString> &seen)
{
    const QDir dir(folder);
    for (const QFileInfo &file :
         dir.entryInfoList({QStringLiteral("*.mp4")}, QDir::Files | QDir::NoSymLinks, QDir::Name)) {
        const QString path = file.absoluteFilePath();
        if (!seen.contains(path)) {
            seen.insert(path);
            files << path;
        }
    }
    if (depth <= 0)
        return;
    for (const QFileInfo &sub :
         dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name))
        collectCameraFiles(sub.absoluteFilePath(), depth - 1, files, seen);
}

QString base64Of(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// The file a message names for a key: the first that needs it.
QString fileOf(const Request &request)
{
    // A request with no files gives an empty string here rather than failing.
    return request.files.value(0);
}

// noFileToCheck means no file of the request could be opened or still carried this key name in its
// header.
enum class KeyCheck { opens, doesNotOpen, noFileToCheck };

// Whether the key opens the first of the request's files that can still be read.
KeyCheck checkKey(const Request &request, const ClipFileKey &key)
{
    // Files are tried in order, and only the first one that opens and still names this key
    // decides. A doesNotOpen from it is final, and later files are not tried.
    for (const QString &path : request.files) {
        PositionalFile file;
        if (!file.open(path))
            continue;
        const std::optional<EncryptedClipHeader> header = EncryptedClipHeader::read(file, nullptr);
        if (!header || !(header->key == request.name))
            continue; // changed since it was looked at
        DecryptingByteSource plain(file, *header, key);
        return plain.keyOpensFile() ? KeyCheck::opens : KeyCheck::doesNotOpen;
    }
    return KeyCheck::noFileToCheck;
}

// What the service said of an item, shortened and on one line: it is shown to the user as is.
QString serviceText(const QString &text)
{
    // simplified() turns every run of whitespace, newlines included, into a single space. Text
    // longer than 200 characters is cut to 200 and ends with an ellipsis.
    QString line = text.simplified();
    if (line.size() > 200)
        line = line.left(200) + QChar(0x2026);
    return line;
}

} // namespace

QString defaultServiceBase()
{
    return QStringLiteral("https://dashcam.tesla.com");
}

QUrl batchAddress(const QString &serviceBase, QString *error)
{
    const auto refuse = [error](const QString &reason) {
        if (error)
            *error = reason;
        return QUrl();
    };
    QUrl url(serviceBase.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return refuse(QStringLiteral("“%1” is not a web address of a key service.").arg(serviceBase));
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return refuse(
            QStringLiteral("The key service's address must start with https://, not “%1”.").arg(serviceBase));
    if (scheme == QLatin1String("http") && !isLoopbackHost(url.host()))
        return refuse(
            QStringLiteral("The key service's address “%1” uses plain http, which is allowed only to this "
                           "computer's own addresses (localhost, 127.0.0.1, ::1); use https://.")
                .arg(serviceBase));
    // User info, a query or a fragment would be carried along with the path appended below, so
    // such an address is refused as a whole.
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return refuse(
            QStringLiteral("The key service's address “%1” must be a plain address, without a name, a "
                           "password, a query or a fragment.")
                .arg(serviceBase));
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/api/1/decrypt/batch"));
    return url;
}

// Only files that CameraFile::look reports as locked with a readable header count. byName maps
// each key name to its index in requests, so the first file naming a key creates the request and
// later files join its list. Example: A(k1), B(k2), C(k1) gives [k1:{A,C}, k2:{B}].
std::vector<Request> missingKeys(const QStringList &files, const ClipKeyStore &keys)
{
    std::vector<Request> requests;
    std::map<ClipKeyName, size_t, KeyNameOrder> byName;
    for (const QString &path : files) {
        const CameraFile::Look look = CameraFile::look(path, keys);
        if (look.state != CameraFile::State::locked || !look.header)
            continue;
        const auto [it, fresh] = byName.emplace(look.header->key, requests.size());
        if (fresh)
            requests.push_back({look.header->key, look.header->publicKey, {}});
        requests[it->second].files << path;
    }
    return requests;
}

// Entries that are not existing folders are skipped without a word. seen is shared by all folders,
// so overlapping folders still list each file once.
QStringList cameraFilesBelow(const QStringList &folders)
{
    QStringList files;
    QSet<QString> seen;
    for (const QString &folder : folders) {
        const QFileInfo info(folder);
        if (info.isDir())
            collectCameraFiles(info.absoluteFilePath(), kSearchDepth, files, seen);
    }
    return files;
}

// State of one fetch. requests is compacted by start(), and batchStart and batchEnd index into it.
// Those indices also become the ids sent to the service.
struct KeyFetch::Private {
    Private(std::vector<Request> asked, QString tokenText, QString base, ClipKeyStore &keyStore)
        : requests(std::move(asked)), token(std::move(tokenText)), serviceBase(std::move(base)),
          store(keyStore), total(int(requests.size()))
    {
    }
    std::vector<Request> requests; // those still to ask for, after start()
    QString token;
    QString serviceBase;
    ClipKeyStore &store;
    // The count given to the constructor, before start() removes held keys, so progress always
    // counts towards this number.
    const int total;
    int timeoutMs = kDefaultRequestTimeoutMs;
    QUrl address;
    QNetworkAccessManager *network = nullptr;
    // QPointer goes null once the reply is deleted, so the destructor and cancel() never touch a
    // freed reply.
    QPointer<QNetworkReply> reply;
    size_t batchStart = 0; // the first request of the batch under way
    size_t batchEnd = 0;
    int answered = 0;
    bool started = false;
    bool ended = false;
    bool answerTooLarge = false;
    // Atomic because cancel() may be called from another thread; every other field is used only on
    // the object's thread.
    std::atomic<bool> cancelled{false};
    Outcome outcome;
};

KeyFetch::KeyFetch(std::vector<Request> requests, QString token, QString serviceBase, ClipKeyStore &store,
                   QObject *parent)
    : QObject(parent),
      d(std::make_unique<Private>(std::move(requests), std::move(token), std::move(serviceBase), store))
{
}

// ended is set and the reply disconnected before abort(). This way the finished signal that
// abort() raises never reaches takeAnswer on a dying object, and no finished() is emitted.
KeyFetch::~KeyFetch()
{
    d->ended = true;
    if (d->reply) {
        d->reply->disconnect(this);
        d->reply->abort();
    }
}

void KeyFetch::setRequestTimeoutMs(int ms)
{
    d->timeoutMs = ms;
}

int KeyFetch::total() const
{
    return d->total;
}

// The flag takes effect at once from any thread. The abort is queued to the object's own thread,
// where the reply lives. With no request under way, sendNextBatch or takeAnswer sees the flag and
// ends as cancelled.
void KeyFetch::cancel()
{
    d->cancelled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (d->reply)
                d->reply->abort(); // its answer ends the fetch as cancelled
        },
        Qt::QueuedConnection);
}

// A second call does nothing. Failures here call finish() before start() returns, so finished()
// must be connected before start() is called.
void KeyFetch::start()
{
    if (d->started)
        return;
    d->started = true;
    QString reason;
    d->address = batchAddress(d->serviceBase, &reason);
    if (d->address.isEmpty())
        return finish(Outcome::Status::badAddress, reason);
    d->token = d->token.trimmed();
    if (d->token.isEmpty())
        return finish(Outcome::Status::tokenRefused, QStringLiteral("No account token was given."));
    // Only printable ASCII without spaces (0x21 to 0x7e) passes, which also makes the toLatin1()
    // conversion in the Authorization header lossless.
    const bool printable = std::all_of(d->token.cbegin(), d->token.cend(),
                                       [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
    if (!printable)
        return finish(
            Outcome::Status::tokenRefused,
            QStringLiteral("The account token holds spaces or characters no token has; copy it again."));
    // Keys another program fetched meanwhile are not asked for again.
    std::vector<Request> missing;
    // Held keys are counted in alreadyHeld and reported through progress, not asked for.
    for (Request &request : d->requests) {
        if (d->store.contains(request.name))
            ++d->outcome.alreadyHeld;
        else
            missing.push_back(std::move(request));
    }
    d->requests = std::move(missing);
    // Parented to this object, so it is deleted along with the fetch.
    d->network = new QNetworkAccessManager(this);
    if (d->outcome.alreadyHeld > 0)
        emit progress(d->outcome.alreadyHeld, d->total);
    // With nothing left to ask for, this ends the fetch as done right away.
    sendNextBatch();
}

void KeyFetch::sendNextBatch()
{
    if (d->cancelled)
        return finish(Outcome::Status::cancelled);
    // The end of the last batch becomes the next start, and both begin at 0. Example with 65
    // requests and kMaxBatch 30: [0,30), [30,60), [60,65), then 65 ≥ 65 ends the fetch as done.
    d->batchStart = d->batchEnd;
    if (d->batchStart >= d->requests.size())
        return finish(Outcome::Status::done);
    d->batchEnd = std::min(d->requests.size(), d->batchStart + size_t(kMaxBatch));
    Json items = Json::array();
    for (size_t i = d->batchStart; i < d->batchEnd; ++i) {
        const Request &request = d->requests[i];
        Json item = Json::object();
        // The id is the request's index plus one, for example "31" for index 30. It is unique
        // across the whole fetch, and takeAnswer maps results back with the same rule.
        item["id"] = std::to_string(i + 1);
        item["vin"] = request.name.vin.toStdString();
        item["key_id"] = request.name.keyId;
        item["timestamp"] = request.name.timestamp;
        item["wrapped_key"] = base64Of(request.name.wrappedKey).toStdString();
        item["public_key"] = base64Of(request.publicKey).toStdString();
        items.push_back(std::move(item));
    }
    Json body = Json::object();
    body["items"] = std::move(items);

    QNetworkRequest request(d->address);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", "Bearer " + d->token.toLatin1());
    // Redirects are not followed, so a 3xx answer ends below as an HTTP error and the bearer token
    // goes to no other address. The cache is neither read nor written, so answers with keys are
    // not kept.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Qt aborts the transfer when no data moves for this long. That shows up in takeAnswer as a
    // cancel or timeout error.
    request.setTransferTimeout(d->timeoutMs);
    d->answerTooLarge = false;
    QNetworkReply *reply = d->network->post(request, json::dump(body));
    d->reply = reply;
    // Aborts as soon as the bytes received or the announced size pass the limit. The flag is set
    // first, so takeAnswer reports the size and not a stall.
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        if (received > kMaxAnswerBytes || total > kMaxAnswerBytes) {
            d->answerTooLarge = true;
            reply->abort();
        }
    });
    // finished also fires after abort(), so every way a request can end goes through takeAnswer.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { takeAnswer(reply); });
}

// The checks run in order: ended, cancelled, refused token, oversize, stall, no HTTP status,
// non-2xx, other error, then the body. Cancel and oversize both abort the reply and look like a
// stall, so they must be tested before the stall check. deleteLater is used because this runs
// inside the reply's own signal.
void KeyFetch::takeAnswer(QNetworkReply *reply)
{
    reply->deleteLater();
    d->reply = nullptr;
    if (d->ended)
        return;
    if (d->cancelled)
        return finish(Outcome::Status::cancelled);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 401 || status == 403)
        return finish(
            Outcome::Status::tokenRefused,
            QStringLiteral("The key service refused the account token (HTTP %1). Tokens expire: sign in at "
                           "dashcam.tesla.com again and use the new token.")
                .arg(status));
    if (d->answerTooLarge)
        return finish(Outcome::Status::networkFailed,
                      QStringLiteral(
                          "The key service's answer was far larger than any list of keys; it was not read."));
    // Only a stall aborts a request but a cancel, which was told apart above.
    if (reply->error() == QNetworkReply::OperationCanceledError ||
        reply->error() == QNetworkReply::TimeoutError)
        return finish(
            Outcome::Status::networkFailed,
            QStringLiteral("The key service did not answer within %1 seconds.").arg(d->timeoutMs / 1000.0));
    if (status == 0) // no answer at all
        return finish(Outcome::Status::networkFailed,
                      QStringLiteral("Could not reach the key service: %1.").arg(reply->errorString()));
    if (status < 200 || status > 299)
        return finish(Outcome::Status::networkFailed,
                      QStringLiteral("The key service answered with an error (HTTP %1); no keys came back.")
                          .arg(status));
    if (reply->error() != QNetworkReply::NoError)
        return finish(Outcome::Status::networkFailed,
                      QStringLiteral("The key service's answer was cut off: %1.").arg(reply->errorString()));

    // The whole answer must be an object holding a "results" array; anything else fails the whole
    // fetch.
    const std::optional<Json> answer = json::parse(reply->readAll());
    const Json *results = nullptr;
    if (answer && answer->is_object()) {
        const auto it = answer->find("results");
        if (it != answer->end() && it->is_array())
            results = &*it;
    }
    if (!results)
        return finish(
            Outcome::Status::networkFailed,
            QStringLiteral("The key service's answer could not be read: it is not a list of results."));
    // Results without a string id are ignored. For duplicate ids, emplace keeps the first.
    std::map<std::string, const Json *> byId;
    for (const Json &result : *results)
        if (result.is_object() && result.contains("id") && result["id"].is_string())
            byId.emplace(result["id"].get<std::string>(), &result);

    std::vector<ClipKeyStore::Entry> received;
    // Each request of the batch ends up in exactly one place: itemErrors, keysThatDoNotOpen or the
    // received list.
    for (size_t i = d->batchStart; i < d->batchEnd; ++i) {
        const Request &request = d->requests[i];
        const auto it = byId.find(std::to_string(i + 1));
        if (it == byId.end()) {
            d->outcome.itemErrors
                << QStringLiteral("%1: the key service did not answer for it.").arg(fileOf(request));
            continue;
        }
        const Json &result = *it->second;
        // A non-blank error wins even when a key is also present.
        const std::optional<QString> error = json::stringAt(result, "error");
        if (error && !error->trimmed().isEmpty()) {
            d->outcome.itemErrors << QStringLiteral("%1: %2").arg(fileOf(request), serviceText(*error));
            continue;
        }
        const std::optional<QString> keyText = json::stringAt(result, "key");
        if (!keyText) {
            d->outcome.itemErrors
                << QStringLiteral("%1: the key service sent no key for it.").arg(fileOf(request));
            continue;
        }
        const auto decoded =
            QByteArray::fromBase64Encoding(keyText->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        ClipKeyStore::Entry entry;
        entry.name = request.name;
        KeyCheck check = KeyCheck::doesNotOpen;
        // A key that is not valid base64 or has the wrong length stays doesNotOpen, so its files
        // are listed in keysThatDoNotOpen.
        if (decoded && decoded.decoded.size() == int(entry.key.size())) {
            std::memcpy(entry.key.data(), decoded.decoded.constData(), entry.key.size());
            check = checkKey(request, entry.key);
        }
        if (check == KeyCheck::noFileToCheck) {
            d->outcome.itemErrors
                << QStringLiteral(
                       "%1: the file could no longer be read to check its key; the key was not kept.")
                       .arg(fileOf(request));
            continue;
        }
        if (check == KeyCheck::doesNotOpen) {
            d->outcome.keysThatDoNotOpen << request.files;
            continue;
        }
        received.push_back(entry);
    }
    // The store is written once per batch. If that fails, the fetch stops without counting this
    // batch, and the keys of earlier batches stay stored.
    if (!received.empty()) {
        QString error;
        if (!d->store.add(received, &error))
            return finish(Outcome::Status::storeFailed, error);
        d->outcome.received += int(received.size());
    }
    // Every request in the batch counts as answered whatever became of it, so progress reaches
    // total once all batches are done.
    d->answered += int(d->batchEnd - d->batchStart);
    emit progress(d->outcome.alreadyHeld + d->answered, d->total);
    sendNextBatch();
}

// ended keeps finished() to a single emission. A cancel always replaces the message with a fixed
// one.
void KeyFetch::finish(Outcome::Status status, const QString &message)
{
    if (d->ended)
        return;
    d->ended = true;
    d->outcome.status = status;
    d->outcome.message = message;
    if (status == Outcome::Status::cancelled)
        d->outcome.message = QStringLiteral("Stopped. The keys received before are kept.");
    emit finished(d->outcome);
}

} // namespace clipkeys
