#pragma once

#include <QString>

#include <functional>

class ClipKeyStore;
class KeysFileChooser;
class QThreadPool;
class QWidget;

// "Import Keys…" and "Export Keys…": the user's keys of encrypted clips to and from a keys file
// {"keys":[{"vin","key_id","timestamp","wrapped_key","key"}]}, for a backup or another computer.
namespace keyfiles
{

struct ImportResult {
    QString error; // empty on success; names the file
    int added = 0;
    int alreadyHeld = 0;
    int skipped = 0; // entries that are not keys
    bool ok() const { return error.isEmpty(); }
};
// Reads the file (a regular file, at most ClipKeyStore::kMaxFileBytes) and adds its keys to the
// store. Blocks on the disk: a worker's job.
ImportResult importFile(const QString &path, ClipKeyStore &store);

struct ExportResult {
    QString error; // empty on success; names the file
    int keys = 0;
    bool ok() const { return error.isEmpty(); }
};
// Writes every key of the store to the file through the checked atomic write, readable by the
// user alone (0600). Nothing is written when the store holds no key. Blocks on the disk.
ExportResult exportFile(const QString &path, const ClipKeyStore &store);

// The commands over a window: the file panel, the work on `pool` with the user's store
// (ClipKeyStore::shared()), then an alert over `parent` with what came of it. Keys imported are
// announced through ClipKeyWatcher::shared(), and `imported` (when given) runs after with the
// number added. `pool` outlives the window. GUI thread only.
void importKeys(QWidget *parent, KeysFileChooser &chooser, QThreadPool &pool,
                std::function<void(int added)> imported = {});
void exportKeys(QWidget *parent, KeysFileChooser &chooser, QThreadPool &pool);

} // namespace keyfiles
