#pragma once

#include "highlights/Compilation.h"
#include "ui/library/HighlightReelRows.h"

#include <QModelIndexList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class CompilationStore;
class QListView;
class QStackedWidget;
#include <QFrame>
class QLineEdit;

// The highlights pane of the library window's sidebar: every reel of the store with a button
// that creates one, an empty state, and one painted row per reel (tag, rename and delete
// buttons, tag dots, name, "N clips · m:ss" and a one-line note). Every change goes straight to
// the store, which saves at once; the list keeps no copy and follows the store's changes.
//
// GUI thread. Opening a reel is announced with openRequested(); the window pushes it onto its
// navigation path (the editor reads the reel by id from the store).
class HighlightReelList : public QWidget
{
    Q_OBJECT

  public:
    explicit HighlightReelList(CompilationStore &store, QWidget *parent = nullptr);
    ~HighlightReelList() override;

    // Window state of the pane.
    std::optional<QUuid> compilationTaggingID() const { return m_taggingID; }
    std::optional<QUuid> compilationRenamingID() const { return m_renamingID; }
    QString compilationRenameText() const { return m_renameText; }
    std::optional<QUuid> focusedCompilationNoteID() const { return m_focusedNoteID; }
    bool showsEmptyState() const;
    QListView *listView() const { return m_list; }

    // The operations of the pane (the buttons and clicks call them).
    void newCompilation();
    void openCompilation(const QUuid &id);
    void deleteCompilations(const QList<int> &rows);
    void showTagPopover(const QUuid &id);
    void showRenamePopover(const QUuid &id);
    void setCompilationRenameText(const QString &text);
    void commitCompilationRename(const QUuid &id);
    void cancelRename();
    void closeTagPopover();
    void setFocusedNote(std::optional<QUuid> id) { m_focusedNoteID = id; }
    // The open popovers (null when closed), for tests and screenshots.
    QFrame *tagPopover() const { return m_tagPopover; }
    QFrame *renamePopover() const { return m_renamePopover; }

  signals:
    void openRequested(const Compilation &compilation);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void storeChanged();
    void rebuildTagPopover();
    // Where a popover opened from a row's button goes: just below that button, on screen.
    QPoint popoverAnchor(const QUuid &id, highlightreelrows::Hit button) const;

    CompilationStore &m_store;
    QStackedWidget *m_stack = nullptr;
    QListView *m_list = nullptr;
    class Model;
    class Delegate;
    Model *m_model = nullptr;
    Delegate *m_delegate = nullptr;
    std::optional<QUuid> m_taggingID;
    std::optional<QUuid> m_renamingID;
    QString m_renameText;
    std::optional<QUuid> m_focusedNoteID;
    QPointer<QFrame> m_tagPopover;
    QPointer<QFrame> m_renamePopover;
};
