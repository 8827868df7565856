#pragma once

#include "platform/crypt/ClipKeyStore.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <memory>
#include <vector>

class QNetworkReply;

// Fetching the missing keys of encrypted camera files from the car maker's key service.
//
// What leaves the computer: for each file whose key is missing, its key name (VIN, key id,
// timestamp, wrapped key) and the car's public key, with the owner's token. Never footage, never
// a path. Requests go to BASE + "/api/1/decrypt/batch" (BASE a setting, "https://dashcam.tesla.com"
// by default); plain http is refused except to loopback addresses. Redirects are not followed, so
// the token goes nowhere but the address asked.
//
// Request:  POST, "Authorization: Bearer TOKEN",
//           {"items":[{"id","vin","key_id","timestamp","wrapped_key","public_key"}]} (bytes base64,
//           "id" our own label), at most kMaxBatch items.
// Answer:   {"results":[{"id","key","error"}]}, the key base64. 401 and 403: the token was refused.
//
// Each key received is checked against its file (its first page must read as an MP4 file) and
// added to the key store as its batch arrives, so a fetch stopped half way keeps every key it got.
// The token is never logged, printed or written anywhere.
namespace clipkeys
{

constexpr int kMaxBatch = 30;
// How long a request may go without the service sending anything before it counts as failed.
constexpr int kDefaultRequestTimeoutMs = 30000;
// The largest answer read; 30 keys take a few kilobytes.
constexpr qint64 kMaxAnswerBytes = 1024 * 1024;
QString defaultServiceBase();
// The address requests go to, or an empty URL with the reason in *error: not a web address, not
// http(s), or plain http to anything but a loopback address (127.0.0.0/8, ::1, "localhost").
QUrl batchAddress(const QString &serviceBase, QString *error = nullptr);

// One file key to ask for: the name the header gives it, the car's public key, and the files
// (camera files of the user's events) that need it.
struct Request {
    ClipKeyName name;
    QByteArray publicKey;
    QStringList files;
};
// The keys the given files miss, one request per key name (files that share a key share a request),
// in the order the files first name them. Plain files, files whose key is held and files that
// cannot be read are left out. Reads headers only; blocks on the disk (a worker's job).
std::vector<Request> missingKeys(const QStringList &files, const ClipKeyStore &keys);
// The camera files (*.mp4) of the folders given, each folder an event folder or any folder above
// events, searched up to kSearchDepth levels deep without following symbolic links or entering
// hidden folders; each file once, in name order per folder. Blocks on the disk.
constexpr int kSearchDepth = 4;
QStringList cameraFilesBelow(const QStringList &folders);

// How a fetch ended.
struct Outcome {
    enum class Status { done, tokenRefused, networkFailed, cancelled, badAddress, storeFailed };
    Status status = Status::done;
    int received = 0;              // keys added to the store
    int alreadyHeld = 0;           // keys another program stored before they were asked for
    QStringList itemErrors;        // "FILE: what the service said", one per key it refused
    QStringList keysThatDoNotOpen; // files whose received key does not decrypt them (not stored)
    QString message;               // for the statuses other than done: what went wrong, for the user
};

// One fetch, on the thread the object lives on: an event loop must run there for the network.
// Between answers it blocks on the disk briefly (reading the headers of the files a received key
// is checked against, writing the key store), so the application runs it on a worker thread of
// its own with an event loop (a QThread), never on the GUI thread; a tool may run it on its main
// thread.
//
// The batches go one after another. progress() follows each answer (keys answered or already
// held so far, of total()); finished() comes exactly once, after start(), unless the object is
// destroyed first (which stops the request under way and says nothing). cancel() is safe from any
// thread while the object lives; the request under way is dropped and finished() says cancelled.
class KeyFetch : public QObject
{
    Q_OBJECT
  public:
    KeyFetch(std::vector<Request> requests, QString token, QString serviceBase, ClipKeyStore &store,
             QObject *parent = nullptr);
    ~KeyFetch() override;
    // Before start(): how long a request may stall (kDefaultRequestTimeoutMs by default).
    void setRequestTimeoutMs(int ms);
    void start();
    void cancel();
    int total() const;

  signals:
    void progress(int done, int total);
    void finished(const clipkeys::Outcome &outcome);

  private:
    void sendNextBatch();
    void takeAnswer(QNetworkReply *reply);
    void finish(Outcome::Status status, const QString &message = {});
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace clipkeys
