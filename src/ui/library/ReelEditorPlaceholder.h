#pragma once

#include <QUuid>
#include <QWidget>

class CompilationStore;
class QLabel;

// The screen a highlight reel opens in until the reel editor exists: the reel's name and its
// "N clips · m:ss" summary, read by id from the store and following its changes (a reel the
// store no longer holds reads as the editor's placeholder reel, "Highlight Reel" without
// clips). Esc and the window's back navigation leave it. GUI thread; the store must outlive it.
class ReelEditorPlaceholder : public QWidget
{
    Q_OBJECT

  public:
    ReelEditorPlaceholder(CompilationStore &store, const QUuid &compilationID, QWidget *parent = nullptr);

    QUuid compilationID() const { return m_id; }
    QString titleText() const;
    QString summaryText() const;

  private:
    void sync();

    CompilationStore &m_store;
    QUuid m_id;
    QLabel *m_title = nullptr;
    QLabel *m_summary = nullptr;
};
