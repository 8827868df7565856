#pragma once

#include <QString>

#include <functional>
#include <optional>

class FolderChooser;
class QWidget;

// The file panels of "Import Keys…" and "Export Keys…", behind one small interface so that tests
// script the answers.
struct KeysFileRequest {
    QString title;        // the panel's title: "Import Keys" or "Export Keys"
    QString proposedName; // saving: the file name offered
    bool save = false;    // a save panel (else an open panel for an existing file)
};

class KeysFileChooser
{
  public:
    virtual ~KeysFileChooser() = default;
    // Opens the panel window-modal over `parent` and returns at once; `done` gets the chosen file,
    // or nullopt when the user cancelled. Called on the GUI thread.
    virtual void chooseFile(QWidget *parent, const KeysFileRequest &request,
                            std::function<void(std::optional<QString>)> done) = 0;
};

// The desktop's file dialog (QFileDialog), JSON files, opened with open().
class FileDialogKeysFileChooser : public KeysFileChooser
{
  public:
    void chooseFile(QWidget *parent, const KeysFileRequest &request,
                    std::function<void(std::optional<QString>)> done) override;
    static FileDialogKeysFileChooser &instance();
};

// What the screens about encrypted clips use beside the user's key store (ClipKeyStore::shared())
// and settings: the desktop's secret service for a remembered token and the file panels. Tests
// stand in fakes for what cannot run here (a secret service, the desktop's panels).
struct KeyServices {
    // AccountTokenVault's three calls (blocking: the screens call them on workers); empty: it.
    std::function<bool(const QString &serviceBase, const QString &token, QString *error)> remember;
    std::function<std::optional<QString>(const QString &serviceBase, QString *error)> recall;
    std::function<bool(const QString &serviceBase, QString *error)> forget;
    KeysFileChooser *files = nullptr; // nullptr: the desktop's file dialog
    FolderChooser *folders = nullptr; // "Save Decrypted Copies…"; nullptr: the desktop's folder dialog

    // The same with every empty member filled with the real one.
    KeyServices resolved() const;
};
