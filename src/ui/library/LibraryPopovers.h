#pragma once

#include <QFrame>
#include <QString>

#include <functional>

class LibraryWindowController;
class QLineEdit;
class QVBoxLayout;
struct TagMenu;

// The small popovers of the library window, as Qt::Popup frames: a click outside closes them.

// The tag menu of one event (`eventID` set) or of the selection (batch): the seven swatches and
// "Clear All"; the swatches follow every change.
class TagMenuPopover : public QFrame
{
    Q_OBJECT

  public:
    TagMenuPopover(LibraryWindowController &controller, const QString &eventID, QWidget *parent = nullptr);
    bool isBatch() const { return m_eventID.isEmpty(); }
    QString eventID() const { return m_eventID; }
    void rebuild();

  protected:
    void hideEvent(QHideEvent *event) override;

  private:
    LibraryWindowController &m_controller;
    QString m_eventID;
    QVBoxLayout *m_layout;
    QWidget *m_content = nullptr;
};

// The rename dialog of one event: "Rename Event", the name field, Cancel and Save.
class RenamePopover : public QFrame
{
    Q_OBJECT

  public:
    RenamePopover(LibraryWindowController &controller, const QString &eventID, QWidget *parent = nullptr);
    QString eventID() const { return m_eventID; }
    QLineEdit *field() const { return m_field; }

  protected:
    void hideEvent(QHideEvent *event) override;

  private:
    LibraryWindowController &m_controller;
    QString m_eventID;
    QLineEdit *m_field;
};
