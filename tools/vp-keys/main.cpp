// vp-keys: the user's keys of the camera files the cars encrypt (software 2026.20 and later), in
// the key store every program of the user reads ($XDG_DATA_HOME/Vantorel Pro/keys).
//
//   vp-keys fetch FOLDER... --token-file FILE [--service BASE]
//       asks the key service (BASE, "https://dashcam.tesla.com" by default; plain http only to
//       this computer) for the keys the camera files below the folders miss, with the account
//       token read from FILE, and stores each key that opens its file. Prints
//       {"files","missing","received","alreadyHeld","itemErrors","keysThatDoNotOpen"}.
//   vp-keys import FILE      adds the keys of a keys file; prints {"imported","alreadyHeld","unreadable"}
//   vp-keys export FILE      writes every key held to FILE (0600); prints {"exported"}
//   vp-keys list             prints {"keys":[{"vin","key_id","timestamp"}],"unreadable"}: never a key
//   vp-keys decrypt FOLDER OUTDIR
//       writes a plain copy of the event folder as OUTDIR/NAME; prints {"folder","files","bytes"}
//
// One JSON document on standard output; on failure {"error": TEXT} (with what was done so far)
// and a non-zero exit. Progress lines go to standard error. The token is never printed, logged or
// written anywhere; keys are written only to the key store and to an export the user asks for.

#include "platform/AtomicFile.h"
#include "platform/BoundedFile.h"
#include "platform/FileSizeLimit.h"
#include "platform/Json.h"
#include "platform/NativeArguments.h"
#include "platform/ProgramIdentity.h"
#include "platform/ToolName.h"
#include "platform/crypt/ClipKeyFetch.h"
#include "platform/crypt/ClipKeyStore.h"
#include "platform/crypt/DecryptedCopy.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace
{

const char kUsage[] = "usage: vp-keys fetch FOLDER... --token-file FILE [--service BASE]\n"
                      "       vp-keys import FILE\n"
                      "       vp-keys export FILE\n"
                      "       vp-keys list\n"
                      "       vp-keys decrypt FOLDER OUTDIR\n";

// The largest token file read: a token is a few kilobytes at most.
constexpr int64_t kMaxTokenFileBytes = 64 * 1024;

int print(const Json &document, int exitCode = 0)
{
    std::printf("%s\n", json::dump(document).constData());
    return exitCode;
}

int fail(const QString &message, Json document = Json::object())
{
    document["error"] = json::fromQString(message);
    return print(document, 1);
}

int usage()
{
    return toolname::printUsageError(QString::fromLatin1(kUsage), 2);
}

Json textList(const QStringList &texts)
{
    Json list = Json::array();
    for (const QString &text : texts)
        list.push_back(json::fromQString(nativearguments::forDisplay(text)));
    return list;
}

int fetchKeys(const QStringList &args)
{
    QStringList folders;
    QString tokenFile;
    QString service = clipkeys::defaultServiceBase();
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == u"--token-file" && i + 1 < args.size())
            tokenFile = args[++i];
        else if (args[i] == u"--service" && i + 1 < args.size())
            service = args[++i];
        else if (args[i].startsWith(u"--"))
            return usage();
        else
            folders << args[i];
    }
    if (folders.isEmpty() || tokenFile.isEmpty())
        return usage();
    for (const QString &folder : std::as_const(folders))
        if (!QFileInfo(folder).isDir())
            return fail(QStringLiteral("not a folder: ") + nativearguments::forDisplay(folder));
    QString addressProblem;
    if (clipkeys::batchAddress(service, &addressProblem).isEmpty())
        return fail(addressProblem);
    const std::optional<QByteArray> tokenBytes = readBounded(tokenFile, kMaxTokenFileBytes);
    if (!tokenBytes)
        return fail(QStringLiteral("could not read the token file %1 (a regular file of at most 64 KiB)")
                        .arg(nativearguments::forDisplay(tokenFile)));

    ClipKeyStore &store = ClipKeyStore::shared();
    const QStringList files = clipkeys::cameraFilesBelow(folders);
    std::vector<clipkeys::Request> requests = clipkeys::missingKeys(files, store);
    Json report = Json::object();
    report["files"] = files.size();
    report["missing"] = requests.size();

    clipkeys::KeyFetch fetch(std::move(requests), QString::fromUtf8(tokenBytes->trimmed()), service, store);
    std::optional<clipkeys::Outcome> outcome;
    QEventLoop loop;
    QObject::connect(&fetch, &clipkeys::KeyFetch::progress, &loop,
                     [](int done, int total) { std::fprintf(stderr, "progress: %d/%d\n", done, total); });
    QObject::connect(&fetch, &clipkeys::KeyFetch::finished, &loop, [&](const clipkeys::Outcome &ended) {
        outcome = ended;
        loop.quit();
    });
    fetch.start();
    if (!outcome)
        loop.exec();

    report["received"] = outcome->received;
    report["alreadyHeld"] = outcome->alreadyHeld;
    report["itemErrors"] = textList(outcome->itemErrors);
    report["keysThatDoNotOpen"] = textList(outcome->keysThatDoNotOpen);
    if (outcome->status != clipkeys::Outcome::Status::done)
        return fail(outcome->message, report);
    if (!outcome->itemErrors.isEmpty() || !outcome->keysThatDoNotOpen.isEmpty())
        return fail(QStringLiteral("Some keys were not received: see itemErrors and keysThatDoNotOpen."),
                    report);
    return print(report);
}

int importKeys(const QStringList &args)
{
    if (args.size() != 1)
        return usage();
    const std::optional<QByteArray> bytes = readBounded(args[0], ClipKeyStore::kMaxFileBytes);
    if (!bytes)
        return fail(QStringLiteral("could not read %1 (a regular file of at most 32 MiB)")
                        .arg(nativearguments::forDisplay(args[0])));
    QString error;
    int unreadable = 0;
    const std::optional<std::vector<ClipKeyStore::Entry>> entries =
        ClipKeyStore::decode(*bytes, &error, &unreadable);
    if (!entries)
        return fail(error);
    ClipKeyStore &store = ClipKeyStore::shared();
    std::vector<ClipKeyStore::Entry> fresh;
    for (const ClipKeyStore::Entry &entry : *entries)
        if (!store.contains(entry.name) && std::none_of(fresh.begin(), fresh.end(), [&](const auto &kept) {
                return kept.name == entry.name;
            }))
            fresh.push_back(entry);
    if (!store.add(fresh, &error))
        return fail(error);
    Json report = Json::object();
    report["imported"] = fresh.size();
    report["alreadyHeld"] = entries->size() - fresh.size();
    report["unreadable"] = unreadable;
    return print(report);
}

int exportKeys(const QStringList &args)
{
    if (args.size() != 1)
        return usage();
    const std::vector<ClipKeyStore::Entry> entries = ClipKeyStore::shared().entries();
    QString reason;
    // The keys open the user's footage: the file is the user's alone from its first byte.
    if (!atomicfile::replace(args[0], ClipKeyStore::encode(entries), &reason, 0600))
        return fail(
            QStringLiteral("could not write %1: %2").arg(nativearguments::forDisplay(args[0]), reason));
    Json report = Json::object();
    report["exported"] = entries.size();
    return print(report);
}

int listKeys(const QStringList &args)
{
    if (!args.isEmpty())
        return usage();
    ClipKeyStore &store = ClipKeyStore::shared();
    int unreadable = 0;
    if (const std::optional<QByteArray> bytes = readBounded(store.path(), ClipKeyStore::kMaxFileBytes))
        ClipKeyStore::decode(*bytes, nullptr, &unreadable);
    Json keys = Json::array();
    for (const ClipKeyStore::Entry &entry : store.entries()) {
        Json key = Json::object();
        key["vin"] = entry.name.vin.toStdString();
        key["key_id"] = entry.name.keyId;
        key["timestamp"] = entry.name.timestamp;
        keys.push_back(std::move(key));
    }
    Json report = Json::object();
    report["keys"] = std::move(keys);
    report["unreadable"] = unreadable;
    return print(report);
}

int decryptEvent(const QStringList &args)
{
    if (args.size() != 2)
        return usage();
    DecryptedCopy::Options options;
    int64_t lastMiB = -1;
    options.progress = [&lastMiB](int64_t done, int64_t total) {
        if (done >> 20 != lastMiB) {
            lastMiB = done >> 20;
            std::fprintf(stderr, "progress: %lld/%lld\n", static_cast<long long>(done),
                         static_cast<long long>(total));
        }
    };
    const DecryptedCopy::Result result =
        DecryptedCopy::save({args[0]}, args[1], ClipKeyStore::shared(), options);
    if (!result.ok())
        return fail(result.error);
    Json report = Json::object();
    report["folder"] = json::fromQString(nativearguments::forDisplay(result.written.value(0)));
    report["files"] = result.files;
    report["bytes"] = result.bytesWritten;
    return print(report);
}

} // namespace

int main(int argc, char **argv)
{
    toolname::set(argc > 0 ? argv[0] : nullptr, "vp-keys");
    if (toolname::asksForHelp(argc, argv))
        return toolname::printHelp(QString::fromLatin1(kUsage));
    filesizelimit::failWritesInsteadOfEnding();
    QCoreApplication app(argc, argv);
    programidentity::apply();
    const QStringList args = nativearguments::fromCommandLine(argc, argv);
    // A path that is not UTF-8 and names nothing yet: refused rather than used under another name.
    if (const std::optional<QString> refused = nativearguments::refusal())
        return fail(*refused);
    const QString command = args.value(0);
    const QStringList rest = args.mid(1);
    if (command == u"fetch")
        return fetchKeys(rest);
    if (command == u"import")
        return importKeys(rest);
    if (command == u"export")
        return exportKeys(rest);
    if (command == u"list")
        return listKeys(rest);
    if (command == u"decrypt")
        return decryptEvent(rest);
    return usage();
}
