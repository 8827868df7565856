/*
 * Runs a QFileDialog in directory mode on the stack, window-modal over the stored parent widget,
 * and returns its selected paths. It returns an empty list whenever the dialog is not accepted. An
 * empty prompt keeps the dialog's own accept label.
 */
#include "ui/library/FileDialogFolderChooser.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QListView>
#include <QTreeView>

QStringList FileDialogFolderChooser::chooseFolders(const FolderPanelRequest &request)
{
    QFileDialog dialog(m_parent, request.message, request.startFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setWindowModality(Qt::WindowModal);
    if (!request.prompt.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, request.prompt);
    if (request.allowsMultiple) {
        // Qt's directory mode picks one folder; the widget dialog lets its views take several.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        // Both the list view and the detail view get extended selection, so several folders can be
        // picked whichever view mode is showing.
        for (auto *view : dialog.findChildren<QAbstractItemView *>())
            if (qobject_cast<QListView *>(view) || qobject_cast<QTreeView *>(view))
                view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}
