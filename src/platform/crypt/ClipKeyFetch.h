#pragma once

#include "platform/crypt/ClipKeyStore.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <memory>
#include <vector>

// Fetching the missing keys of encrypted camera files from the car maker's key service.
//
// What leaves the computer: for each file whose key is missing, its key name (VIN, key id,
// timestamp, wrapped key) and the car's public key, with the owner's token. Never footage, never
// a path. Requests go to BASE + "/api/1/decrypt/batch" (BASE a setting, "https://dashcam.tesla.com"
// by default); plain http is refused except to loopback addresses.
//
// Request:  POST, "Authorization: Bearer TOKEN",
//           {"items":[{"id","vin","key_id","timestamp","wrapped_key","public_key"}]} (bytes base64,
//           "id" our own label), at most kMaxBatch items.
// Answer:   {"results":[{"id","key","error"}]}, the key base64. 401 and 403: the token was refused.
//
// Each key received is checked against its file (its first page must read as an MP4 file) and
// added to the key store as its batch arrives, so a fetch stopped half way keeps every key it got.
namespace clipkeys
{

constexpr int kMaxBatch = 30;
QString defaultServiceBase();
// The address requests go to, or an empty URL with the reason in *error: not http(s), or plain
// http to anything but a loopback address.
QUrl batchAddress(const QString &serviceBase, QString *error = nullptr);

// One file key to ask for: the name the header gives it, the car's public key, and the files
// (camera files of the user's events) that need it.
struct Request {
    ClipKeyName name;
    QByteArray publicKey;
    QStringList files;
};
// The keys the given files miss, one request per key name (files that share a key share a request).
// Plain files, files whose key is held and files that cannot be read are left out. Reads headers
// only; blocks on the disk (a worker's job).
std::vector<Request> missingKeys(const QStringList &files, const ClipKeyStore &keys);
// The camera files (*.mp4) of the folders given, each folder an event folder or any folder above
// events, searched a few levels deep without following symbolic links. Blocks on the disk.
QStringList cameraFilesBelow(const QStringList &folders);

// How a fetch ended.
struct Outcome {
    enum class Status { done, tokenRefused, networkFailed, cancelled, badAddress, storeFailed };
    Status status = Status::done;
    int received = 0;              // keys added to the store
    int alreadyHeld = 0;
    QStringList itemErrors;        // "FILE: what the service said", one per key it refused
    QStringList keysThatDoNotOpen; // files whose received key does not decrypt them (not stored)
    QString message;               // for the statuses other than done: what went wrong, for the user
};

// One fetch, on the thread it lives on (an event loop is needed for the network). Progress and the
// end are signals; cancel() is safe from any thread.
class KeyFetch : public QObject
{
    Q_OBJECT
  public:
    KeyFetch(std::vector<Request> requests, QString token, QString serviceBase, ClipKeyStore &store,
             QObject *parent = nullptr);
    ~KeyFetch() override;
    void start();
    void cancel();
    int total() const;

  signals:
    void progress(int done, int total);
    void finished(const clipkeys::Outcome &outcome);

  private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace clipkeys
