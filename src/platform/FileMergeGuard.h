#pragma once

#include "platform/Json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Guards one JSON file that another program may write too (a second copy of the program, a
// tool): just before the store that owns it in this process replaces it, the file is compared
// with the one the store last read or wrote (size, modification time, content hash). When another
// program changed it, the changes the store made since are merged over that newer document
// (jsonmerge) and the merge is written instead; a value both changed differently keeps the other
// program's, and the store's whole document is kept beside the file under
// "<copyPrefix><UTC time>" (never replacing a file). The store takes the merges in afterwards.
// The compare and the replace are one step between processes only when the write holds the
// file's lock from before `reconcile` until its rename (OrderedFileWriter::Job::lock).
//
// Thread-safe. noteRead, noteSave, adopt and takeMerges run on the store's thread; reconcile (a
// write's `prepare`) and written (its `done`) on the writer's.
class FileMergeGuard
{
  public:
    // The document in a file's bytes (nullopt: not one the store could read), and the bytes of
    // a document (nullopt: it cannot be written).
    using Parse = std::function<std::optional<Json>(const QByteArray &)>;
    using Encode = std::function<std::optional<QByteArray>(const Json &)>;

    FileMergeGuard(QString path, QString copyPrefix, int64_t maxBytes, Parse parse, Encode encode);
    ~FileMergeGuard();
    FileMergeGuard(const FileMergeGuard &) = delete;
    FileMergeGuard &operator=(const FileMergeGuard &) = delete;

    // The store read the file: its document (nullopt: missing or unusable).
    void noteRead(const std::optional<Json> &document);
    // The store saves `mine`: the change from what it last read or saved.
    void noteSave(std::shared_ptr<const Json> mine);
    // The store took in a merge's result as its own (the next change starts from it).
    void adopt(std::shared_ptr<const Json> result);

    // For the write's `prepare`: `mine` is the document of the job that carries this step.
    bool reconcile(const std::shared_ptr<const Json> &mine);
    // For the write's `done`.
    void written(bool ok);

    struct Merge {
        std::shared_ptr<const Json> mine;   // the save that was merged
        std::shared_ptr<const Json> result; // what the file took
        QString keptCopy;                   // set when a value of mine lost: where mine was kept
        QStringList conflicts;
    };
    std::vector<Merge> takeMerges();

    // What a store takes in after its writes: the document it should hold now (its `current`
    // values on top of what the file took; nullopt when no write merged anything new in), and one
    // text per kept copy for the user. Adopts the newest result. Store's thread.
    struct Outcome {
        std::optional<Json> next;
        QStringList keptCopyTexts;
    };
    Outcome takeOutcome(const std::optional<Json> &current);

  private:
    struct State;
    std::unique_ptr<State> m_state;
};
