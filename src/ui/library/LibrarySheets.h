#pragma once

#include <QDialog>

class LibraryWindowController;
class QLabel;
class QProgressBar;
class QStackedLayout;
class QVBoxLayout;

// A window-modal sheet that only its flow ends: the window manager's close and Escape do
// nothing (or, where a sheet offers a cancel action, run that action instead).
class ProgressSheet : public QDialog
{
    Q_OBJECT

  public:
    explicit ProgressSheet(QWidget *parent = nullptr);
    // Ends the sheet for its flow.
    void finish();

  protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    // Escape (and a close request) while the flow runs; does nothing by default.
    virtual void cancelRequested() {}

  private:
    bool m_finishing = false;
};

// "Moving Event 2 of 3…" with a bar, or a spinner and "Moving Event…" for one event.
class MoveProgressSheet : public ProgressSheet
{
    Q_OBJECT

  public:
    MoveProgressSheet(LibraryWindowController &controller, QWidget *parent = nullptr);
    void sync();
    QString titleText() const;
    bool showsBar() const;

  private:
    LibraryWindowController &m_controller;
    QProgressBar *m_bar;
    QLabel *m_title;
};

// The library move: the roots chooser, then the progress face, then the result face.
class MigrationSheet : public ProgressSheet
{
    Q_OBJECT

  public:
    enum class Face { setup, progress, result };

    MigrationSheet(LibraryWindowController &controller, QWidget *parent = nullptr);
    Face face() const { return m_face; }
    void sync();

  protected:
    void cancelRequested() override;

  private:
    void buildSetup();
    void buildProgress();
    void buildResult();
    void clearContent();

    LibraryWindowController &m_controller;
    QVBoxLayout *m_layout;
    QWidget *m_content = nullptr;
    Face m_face = Face::setup;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_progressName = nullptr;
    QLabel *m_progressCounts = nullptr;
};
