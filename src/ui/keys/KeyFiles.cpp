/*
 * Imports and exports the user's clip keys as a keys file. importFile and exportFile do the
 * blocking disk work against a ClipKeyStore. importKeys and exportKeys wrap them in a file panel,
 * a job on the pool and an alert over the window. Each holds the window by QPointer, so if the
 * window has closed by the time the panel answers, no job starts. After a successful import, the
 * watcher is told when keys were added, and the caller's callback runs last.
 */
#include "ui/keys/KeyFiles.h"

#include "platform/AtomicFile.h"
#include "platform/BoundedFile.h"
#include "platform/GuardedCall.h"
#include "platform/crypt/ClipKeyStore.h"
#include "platform/crypt/ClipKeyWatcher.h"
#include "ui/common/WindowAlert.h"
#include "ui/keys/EncryptionTexts.h"
#include "ui/keys/KeyServices.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QThreadPool>

namespace keyfiles
{

ImportResult importFile(const QString &path, ClipKeyStore &store)
{
    ImportResult result;
    // readBounded gives nothing for a missing file, a non-file or a file over the size limit, and
    // all three get this one message.
    const std::optional<QByteArray> bytes = readBounded(path, ClipKeyStore::kMaxFileBytes);
    if (!bytes) {
        result.error =
            QStringLiteral("“%1” cannot be read as a keys file: it is missing, not a file, or larger "
                           "than a keys file can be.")
                .arg(path);
        return result;
    }
    QString why;
    // Entries that are not keys are counted into result.skipped and do not fail the whole file.
    const auto entries = ClipKeyStore::decode(*bytes, &why, &result.skipped);
    if (!entries) {
        result.error = QStringLiteral("“%1”: %2").arg(path, why);
        return result;
    }
    // Entries are counted against the store before anything is added. For example, 5 entries of
    // which 2 are already held give added 3 and alreadyHeld 2.
    for (const ClipKeyStore::Entry &entry : *entries) {
        if (store.contains(entry.name))
            ++result.alreadyHeld;
        else
            ++result.added;
    }
    // The store is not written when every entry is already held. If the write fails, added drops
    // to 0, alreadyHeld keeps its count, and the error is the store's own reason.
    if (result.added > 0 && !store.add(*entries, &why)) {
        result.error = why;
        result.added = 0;
    }
    return result;
}

ExportResult exportFile(const QString &path, const ClipKeyStore &store)
{
    ExportResult result;
    const std::vector<ClipKeyStore::Entry> entries = store.entries();
    result.keys = int(entries.size());
    // keys is set before this check, so an empty store reports 0 keys together with the error.
    if (entries.empty()) {
        result.error = QStringLiteral("This computer holds no keys yet: there is nothing to export.");
        return result;
    }
    QString reason;
    // encode gets the same snapshot that was counted, so keys matches what was written.
    if (!atomicfile::replace(path, ClipKeyStore::encode(entries), &reason, 0600))
        result.error = QStringLiteral("The keys could not be written to “%1”: %2").arg(path, reason);
    return result;
}

void importKeys(QWidget *parent, KeysFileChooser &chooser, QThreadPool &pool,
                std::function<void(int added)> imported)
{
    QPointer<QWidget> window(parent);
    chooser.chooseFile(
        parent, {QStringLiteral("Import Keys"), {}, false},
        [window, &pool, imported = std::move(imported)](std::optional<QString> file) {
            // A cancelled panel or a window already gone starts no work.
            if (!file || !window)
                return;
            guarded::runOn(
                pool, window.data(), [path = *file] { return importFile(path, ClipKeyStore::shared()); },
                [window, imported](const ImportResult &r) {
                    // Listeners are notified only when keys were added; a file whose keys are all
                    // already held changes nothing.
                    if (r.ok() && r.added > 0)
                        ClipKeyWatcher::shared().notifyChanged();
                    windowAlert(
                        window,
                        r.ok() ? QStringLiteral("Keys Imported") : QStringLiteral("Could Not Import Keys"),
                        r.ok() ? encryptiontexts::imported(r.added, r.alreadyHeld, r.skipped) : r.error)
                        ->open();
                    // imported runs on every successful import, even one that added 0, so the
                    // caller can recount.
                    if (r.ok() && imported)
                        imported(r.added);
                });
        });
}

void exportKeys(QWidget *parent, KeysFileChooser &chooser, QThreadPool &pool)
{
    QPointer<QWidget> window(parent);
    chooser.chooseFile(parent, {QStringLiteral("Export Keys"), QStringLiteral("clip-keys.json"), true},
                       [window, &pool](std::optional<QString> file) {
                           if (!file || !window)
                               return;
                           guarded::runOn(
                               pool, window.data(),
                               [path = *file] { return exportFile(path, ClipKeyStore::shared()); },
                               [window, path = *file](const ExportResult &r) {
                                   windowAlert(window,
                                               r.ok() ? QStringLiteral("Keys Exported")
                                                      : QStringLiteral("Could Not Export Keys"),
                                               r.ok() ? encryptiontexts::exported(r.keys, path) : r.error)
                                       ->open();
                               });
                       });
}

} // namespace keyfiles
