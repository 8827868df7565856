#pragma once

// moc cannot parse the C++20 headers this pulls in; it needs none of them.
#ifndef Q_MOC_RUN
#include "ui/viewer/EventHeaderModel.h"
#endif

#include <QFrame>
#include <QPointer>

#include <functional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class TagButton;

// The group that names and manages the open event, in a rounded capsule: the tag button (with
// its popover of seven colour tags and "Clear All"), the name (with its rename popover), the count
// of the event's moments with the button that drafts a reel of them, the rename-folder button while
// the folder name differs, and the remove menu. A right-click anywhere on it opens the event menu
// (EventHeaderModel::eventMenu). Shows an EventHeaderModel and reports every choice through its
// callbacks; it changes nothing itself. The popovers are Qt::Popup frames: a click outside closes
// them and keys typed in the rename field stay there. GUI thread only.
class QAction;
class EventHeader : public QFrame
{
    Q_OBJECT

  public:
    explicit EventHeader(QWidget *parent = nullptr);
    ~EventHeader() override;

    void setModel(const EventHeaderModel &model);
    const EventHeaderModel &model() const { return m_model; }

    std::function<void(EventTag)> onToggleTag;
    std::function<void()> onClearTags;
    std::function<void(const QString &renameText)> onCommitRename;
    std::function<void()> onRenameFolder;
    std::function<void()> onDraftReelFromMoments; // offered as the model says (draftReelOffered)
    std::function<void()> onRemoveFromLibrary;
    std::function<void()> onDeleteFromDisk;
    // The rename popover opened or closed (the viewer leaves keys to it while open).
    std::function<void(bool open)> onRenamingChanged;

    // Opens the popovers as a click on their buttons does.
    void openTagPopover();
    void openRenamePopover();
    // Opens the event menu at a global position, as a right-click on the header does.
    void openEventMenu(const QPoint &globalPos);

    // The parts, for tests and screenshots.
    QToolButton *tagButton() const { return m_tagButton; }
    QToolButton *nameButton() const { return m_nameButton; }
    QLabel *momentsLabel() const { return m_momentsLabel; }
    QToolButton *draftReelButton() const { return m_draftReel; }
    QMenu *eventMenu() const { return m_eventMenu; }
    QToolButton *renameFolderButton() const { return m_renameFolder; }
    QToolButton *removeButton() const { return m_remove; }
    QMenu *removeMenu() const { return m_removeMenu; }
    QFrame *tagPopover() const { return m_tagPopover; }
    QFrame *renamePopover() const { return m_renamePopover; }
    QLineEdit *renameField() const { return m_renameField; }
    QList<TagButton *> popoverTagButtons() const;
    QPushButton *clearAllButton() const { return m_clearAll; }

    // The label of the tag button: the "tag" symbol, or one 9 × 9 dot per tag 3 apart.
    static QPixmap tagLabel(const std::vector<EventTag> &dots, qreal scale);

  protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

  private:
    void fillEventMenu();
    void performEventCommand(const QString &id);
    void buildTagPopover();
    void buildRenamePopover();
    void refreshTagPopover();
    void commitRename();
    QFrame *divider();

    EventHeaderModel m_model;
    QToolButton *m_tagButton = nullptr;
    QToolButton *m_nameButton = nullptr;
    QLabel *m_momentsLabel = nullptr;
    QToolButton *m_draftReel = nullptr;
    QToolButton *m_renameFolder = nullptr;
    QFrame *m_renameFolderDivider = nullptr;
    QToolButton *m_remove = nullptr;
    QMenu *m_removeMenu = nullptr;
    QMenu *m_eventMenu = nullptr;

    QPointer<QFrame> m_tagPopover;
    QHBoxLayout *m_tagRow = nullptr;
    QPushButton *m_clearAll = nullptr;
    QPointer<QFrame> m_renamePopover;
    QLineEdit *m_renameField = nullptr;
};
