#pragma once

#include <QColor>
#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

class QLineEdit;
class QToolButton;
class QVBoxLayout;

// One topic of the help table: an icon symbol name, a title and its features (title, text).
struct HelpTopic {
    QString icon;
    QString title;
    QList<QPair<QString, QString>> features;
};

// The help sheet: the program's features by topic, filtered as the user types. Its content is
// the constant table in the resources (HelpTopics.json); it reads and changes nothing else.
// Every label is plain text. Fixed at 700 × 540; "Done" and Esc close it.
//
// GUI thread only.
class HelpView : public QDialog
{
    Q_OBJECT

  public:
    explicit HelpView(QWidget *parent = nullptr);

    // The help table, read once from the resources (empty if the resource is unreadable).
    static const QList<HelpTopic> &sections();
    // Empty search: every topic. Otherwise, per topic, the features whose title or text holds
    // the search text ignoring case (as typed: not trimmed, not split); topics with none are
    // left out. Topic titles and icons are never matched.
    static QList<HelpTopic> filteredSections(const QList<HelpTopic> &sections, const QString &searchText);
    // The topic's accent colour, chosen by its icon name.
    static QColor accentColor(const QString &icon);

    QString searchText() const;
    void setSearchText(const QString &text);
    // The topics on screen now.
    const QList<HelpTopic> &shownSections() const { return m_shown; }
    bool clearButtonVisible() const;

  private:
    void rebuild();

    QLineEdit *m_search = nullptr;
    QToolButton *m_clear = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QList<HelpTopic> m_shown;
};
