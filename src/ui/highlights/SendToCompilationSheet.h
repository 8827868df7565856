#pragma once

#ifndef Q_MOC_RUN
#include "highlights/CompilationClip.h"
#endif

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class CompilationStore;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// The content of the "Send to Highlights" popover: puts one clip into a reel picked from the
// list, or into a new reel ("My Highlights" proposed), asking before it replaces a clip of the
// same event, camera and range. The prompt is shown inside the sheet (a popover cannot carry a
// window of its own). Emits dismissed() when it is done, stored or not; keeps nothing beyond
// one presentation. The list follows the store's changes (queued).
//
// GUI thread only; the store must outlive the sheet.
class SendToCompilationSheet : public QWidget
{
    Q_OBJECT

  public:
    SendToCompilationSheet(CompilationStore &store, CompilationClip clip, QWidget *parent = nullptr);

    const CompilationClip &clip() const { return m_clip; }
    std::optional<QUuid> selectedID() const { return m_selectedID; }
    bool isCreatingNew() const { return m_isCreatingNew; }
    // Which part shows: the form when there are no reels or "New Highlight Reel…" was chosen.
    bool showsForm() const;
    std::optional<QUuid> duplicateTargetID() const { return m_duplicateTargetID; }
    QString newName() const { return m_newName; }
    QLineEdit *nameField() const { return m_nameField; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *backButton() const { return m_back; }
    // The reel rows' texts as shown: name and clip count, and whether the row is checked.
    struct RowText {
        QString name;
        QString count;
        bool checked = false;
    };
    std::vector<RowText> rows() const;

    void selectReel(const QUuid &id);
    void showNewForm();
    void back();
    void setNewName(const QString &name);
    void addToSelectedReel();
    void replaceInSelectedReel();
    void cancelReplace();
    void createReelAndAdd();
    void cancel();

  signals:
    void dismissed();

  protected:
    void keyPressEvent(QKeyEvent *event) override;

  private:
    void rebuild();
    void dismiss();

    CompilationStore &m_store;
    CompilationClip m_clip;
    std::optional<QUuid> m_selectedID;
    QString m_newName;
    bool m_isCreatingNew = false;
    std::optional<QUuid> m_duplicateTargetID;
    bool m_wasShowingForm = false;
    bool m_dismissed = false;

    QStackedWidget *m_pages = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QWidget *m_rows = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_prompt = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_back = nullptr;
    QLineEdit *m_nameField = nullptr;
};
