/*
 * Provides the desktop implementations behind KeyServices. A QFileDialog-based keys-file panel is
 * shared as a single instance, and resolved() fills each unset service with AccountTokenVault's
 * calls or the desktop choosers.
 */
#include "ui/keys/KeyServices.h"

#include "platform/crypt/AccountTokenVault.h"
#include "ui/library/FileDialogFolderChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

void FileDialogKeysFileChooser::chooseFile(QWidget *parent, const KeysFileRequest &request,
                                           std::function<void(std::optional<QString>)> done)
{
    auto *panel = new QFileDialog(parent, request.title);
    // The panel deletes itself once closed, and open() returns at once; the answer arrives only
    // through finished.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setNameFilters({QStringLiteral("Keys files (*.json)"), QStringLiteral("All files (*)")});
    QString start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The Documents location can be empty or missing; the home folder is used then.
    if (start.isEmpty() || !QDir(start).exists())
        start = QDir::homePath();
    panel->setDirectory(start);
    if (request.save) {
        panel->setAcceptMode(QFileDialog::AcceptSave);
        panel->setFileMode(QFileDialog::AnyFile);
        // A name typed without a suffix gets one, so "backup" is saved as "backup.json".
        panel->setDefaultSuffix(QStringLiteral("json"));
        panel->selectFile(request.proposedName);
    } else {
        panel->setAcceptMode(QFileDialog::AcceptOpen);
        panel->setFileMode(QFileDialog::ExistingFile);
    }
    // The panel is the connection's context, so the handler runs while the panel exists and can
    // still read its selection.
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, done = std::move(done)](int result) {
        const QStringList files = panel->selectedFiles();
        // A rejected panel, an empty selection or an empty first name all give nullopt.
        done(result == QDialog::Accepted && !files.isEmpty() && !files.first().isEmpty()
                 ? std::optional<QString>(files.first())
                 : std::nullopt);
    });
    panel->open();
}

FileDialogKeysFileChooser &FileDialogKeysFileChooser::instance()
{
    // A function-local static is created on first use and lives until the program ends, so the
    // pointer resolved() hands out stays valid.
    static FileDialogKeysFileChooser chooser;
    return chooser;
}

KeyServices KeyServices::resolved() const
{
    KeyServices s = *this;
    if (!s.remember)
        s.remember = [](const QString &base, const QString &token, QString *error) {
            return AccountTokenVault::remember(base, token, error);
        };
    if (!s.recall)
        s.recall = [](const QString &base, QString *error) { return AccountTokenVault::recall(base, error); };
    if (!s.forget)
        s.forget = [](const QString &base, QString *error) { return AccountTokenVault::forget(base, error); };
    if (!s.files)
        s.files = &FileDialogKeysFileChooser::instance();
    if (!s.folders) {
        // This is static for the same reason: the pointer stored in the copy must outlive every
        // dialog using it.
        static FileDialogFolderChooser desktopFolders;
        s.folders = &desktopFolders;
    }
    return s;
}
