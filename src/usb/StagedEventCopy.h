#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>

// Copies the files of one event from a drive into the destination without ever showing a
// partial event under the event's name.
//
// When the event folder does not exist yet, its files go into a hidden staging folder beside it
// (".NAME.copy-XXXX", which the library's scans and the "already imported" test skip) that
// finish() renames into place in one step. When a real event folder is already there, missing
// files are added to it. Either way each file is written under a hidden temporary name in its
// folder and renamed to its name only when complete, and an existing file is never replaced.
// discard() removes exactly what this copy created: the staging folder, or the files it added
// to a folder that was there before, and the folders it had to create, when empty.
//
// Drive contents are outside input: sources are opened without following symbolic links, and
// only regular files are copied (anything else is skipped). Permission bits, times and "user."
// extended attributes travel with each file.
//
// Not thread-safe: use one object from one thread at a time (the import hands it from job to
// job, each awaited before the next starts). Blocks on the file system.
class StagedEventCopy
{
  public:
    // Called with (source file, offset) before each chunk is read; a non-zero errno fails the
    // read as if the device had failed it. Tests simulate a drive pulled mid-copy with it.
    using ReadHook = std::function<int(const QString &source, int64_t offset)>;

    struct Options {
        const std::atomic<bool> *cancel = nullptr;       // checked between chunks
        std::function<void(int64_t bytesDone)> progress; // bytes of the current file, on the copying thread
        ReadHook readHook;
    };

    struct FileResult {
        QString error; // empty unless failed; names the file
        bool cancelled = false;
        bool skipped = false; // the destination file existed (left unchanged) or the source was no file
        int64_t bytes = 0;
        bool ok() const { return error.isEmpty() && !cancelled; }
    };

    explicit StagedEventCopy(QString finalFolder);

    // Creates the missing folders above the event folder and the staging folder (or adopts an
    // existing real event folder). Empty on success, else the error text.
    QString begin();
    FileResult copyFile(const QString &source, const QString &fileName, const Options &options);
    // Renames the staging folder into place; when a folder of that name appeared meanwhile, its
    // missing files are moved into it. Empty on success, else the error text.
    QString finish();
    // Removes what this copy created (see above). Safe to call after a failed begin().
    void discard();

    const QString &finalFolder() const { return m_final; }
    // Where files are written now: the staging folder or the existing event folder.
    const QString &workFolder() const { return m_work; }
    bool isStaged() const { return m_staged; }

    // The text for a failed file operation, as shown to the user.
    static QString errorText(const QString &item, int error);

  private:
    QString m_final;
    QString m_work;
    bool m_staged = false;
    bool m_finished = false;
    QStringList m_createdFolders; // outermost last
    QStringList m_createdFiles;   // in an existing event folder
};
