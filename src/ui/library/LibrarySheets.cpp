/*
 * Builds the library window's modal progress sheets. ProgressSheet turns a close or Escape into
 * cancelRequested and lets finish() through; MoveProgressSheet mirrors the controller's move batch
 * counters; MigrationSheet shows one of three faces (setup, progress, result), chosen from the
 * controller and model on each sync. Each face is built into a fresh child widget; setup and
 * result are rebuilt on every sync, while progress is built once and then updated in place.
 */
#include "ui/library/LibrarySheets.h"

#include "library/LibraryViewModel.h"
#include "library/VisibleEventList.h"
#include "platform/drawing/Symbols.h"
#include "ui/library/LibraryTexts.h"
#include "ui/library/LibraryWindowController.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{
QLabel *label(const QString &text, QWidget *parent, bool bold = false, bool secondary = false)
{
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    // Every label wraps and shows plain text; secondary ones take the palette's placeholder
    // colour.
    l->setWordWrap(true);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    if (secondary)
        l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

QLabel *symbolLabel(const QString &symbol, int size, const QColor &colour, QWidget *parent)
{
    auto *l = new QLabel(parent);
    const QImage image =
        Symbols::tinted(symbol, size, Symbols::Weight::regular, colour, parent->devicePixelRatioF());
    if (!image.isNull())
        l->setPixmap(QPixmap::fromImage(image));
    return l;
}
} // namespace

// ---- ProgressSheet ----

ProgressSheet::ProgressSheet(QWidget *parent) : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    // Window modal over its parent window, with no close button of its own.
    setWindowFlag(Qt::WindowCloseButtonHint, false);
}

void ProgressSheet::finish()
{
    // The flag lets a close that done() may cause pass through closeEvent and reject instead of
    // turning into a cancel request.
    m_finishing = true;
    QDialog::done(QDialog::Accepted);
    m_finishing = false;
}

void ProgressSheet::closeEvent(QCloseEvent *event)
{
    if (m_finishing) {
        event->accept();
        return;
    }
    // Any other close is refused and reported as a cancel request; MigrationSheet maps that
    // request by its current face.
    event->ignore();
    cancelRequested();
}

void ProgressSheet::reject()
{
    // Escape reaches reject(); outside finish() it only asks to cancel.
    if (m_finishing)
        QDialog::reject();
    else
        cancelRequested();
}

// ---- MoveProgressSheet ----

MoveProgressSheet::MoveProgressSheet(LibraryWindowController &controller, QWidget *parent)
    : ProgressSheet(parent), m_controller(controller), m_bar(new QProgressBar(this)),
      m_title(label({}, this, true))
{
    setFixedWidth(260);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(16);
    m_bar->setFixedWidth(180);
    m_bar->setTextVisible(false);
    column->addWidget(m_bar, 0, Qt::AlignHCenter);
    m_title->setAlignment(Qt::AlignCenter);
    column->addWidget(m_title);
    auto *detail = label(QStringLiteral("Copying files and preserving your edits."), this, false, true);
    detail->setAlignment(Qt::AlignCenter);
    column->addWidget(detail);
    // Fills the bar and title from the controller's current counters.
    sync();
}

QString MoveProgressSheet::titleText() const
{
    return m_title->text();
}

bool MoveProgressSheet::showsBar() const
{
    // With fewer than two clips the bar shows as busy instead of counting.
    return m_controller.moveClipBatchTotal() >= 2;
}

void MoveProgressSheet::sync()
{
    const int total = m_controller.moveClipBatchTotal();
    const int current = m_controller.moveClipBatchCurrent();
    // Example: clip 3 of 5 sets the range 0–5 and the value 3; a single clip gives range 0–0,
    // which Qt draws as a busy indicator.
    if (total >= 2) {
        m_bar->setRange(0, total);
        m_bar->setValue(current);
    } else {
        m_bar->setRange(0, 0); // busy indicator
    }
    m_title->setText(librarytexts::moveProgressTitle(current, total));
}

// ---- MigrationSheet ----

MigrationSheet::MigrationSheet(LibraryWindowController &controller, QWidget *parent)
    : ProgressSheet(parent), m_controller(controller), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    sync();
}

void MigrationSheet::clearContent()
{
    // Content is replaced from inside its own buttons' signals: delete it later.
    if (m_content) {
        m_content->hide();
        m_layout->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    m_layout->addWidget(m_content);
    // The old progress widgets went with the old content, so the pointers are cleared and sync
    // knows it must rebuild.
    m_progressBar = nullptr;
    m_progressName = nullptr;
    m_progressCounts = nullptr;
}

void MigrationSheet::sync()
{
    const LibraryViewModel &model = m_controller.model();
    if (model.isMigratingLibrary()) {
        // Rebuilt only if the face changed or clearContent dropped the widgets; otherwise the
        // existing ones are updated.
        if (m_face != Face::progress || !m_progressBar) {
            m_face = Face::progress;
            buildProgress();
        }
        // The model's fraction is scaled to the bar's 0–1000 range: 0.4567 gives 457.
        m_progressBar->setValue(int(std::lround(model.libraryMigrationProgress() * 1000)));
        m_progressName->setText(model.libraryMigrationCurrentName());
        m_progressName->setVisible(!model.libraryMigrationCurrentName().isEmpty());
        m_progressCounts->setText(librarytexts::migrationProgressCounts(model.libraryMigrationMovedCount(),
                                                                        model.libraryMigrationTotalCount()));
        return;
    }
    // A running migration wins over an outcome, and an outcome over setup.
    if (m_controller.migrateLibraryOutcome()) {
        m_face = Face::result;
        buildResult();
        return;
    }
    m_face = Face::setup;
    buildSetup();
}

void MigrationSheet::cancelRequested()
{
    // A close or Escape means something different on each face: leave setup, stop the run, or
    // acknowledge the result.
    switch (m_face) {
    case Face::setup:
        m_controller.cancelLibraryMigrationSetup();
        break;
    case Face::progress:
        m_controller.cancelRunningMigration();
        break;
    case Face::result:
        m_controller.finishLibraryMigration();
        break;
    }
}

void MigrationSheet::buildSetup()
{
    clearContent();
    // Each face sets its own width, then adjustSize fits the height.
    setFixedWidth(420);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    const QString destination = m_controller.migrateLibraryDestURL().value_or(QString());
    const MigrationPlan plan = m_controller.migrationPlan();

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(symbolLabel(QStringLiteral("arrow.right.square"), 22, QColor(0, 122, 255), m_content));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(label(QStringLiteral("Move Library"), m_content, true));
    titles->addWidget(
        label(QStringLiteral("→ ") + destination.section(u'/', -1, -1, QString::SectionSkipEmpty), m_content,
              false, true));
    header->addLayout(titles, 1);
    column->addLayout(header);

    auto *box = new QFrame(m_content);
    box->setFrameShape(QFrame::StyledPanel);
    auto *roots = new QVBoxLayout(box);
    roots->setContentsMargins(10, 10, 10, 10);
    roots->setSpacing(6);
    roots->addWidget(label(QStringLiteral("Libraries to move:"), box, false, true));
    for (const LibraryRoot &root : plan.displayedRoots) {
        // Manual roots get an orange badge and a remove button; roots from the library get a blue
        // folder and no button.
        const bool manual = plan.manualPaths.contains(root.path);
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        auto *check = new QCheckBox(box);
        // The initial tick is set before the connect, so building the sheet does not echo into the
        // controller.
        check->setChecked(m_controller.migrateLibrarySelectedRoots().contains(root.path));
        const QString path = root.path;
        connect(check, &QCheckBox::toggled, this,
                [this, path](bool on) { m_controller.setMigrationRootSelected(path, on); });
        row->addWidget(check);
        row->addWidget(
            symbolLabel(manual ? QStringLiteral("folder.badge.plus") : QStringLiteral("folder.fill"), 12,
                        manual ? QColor(255, 149, 0) : QColor(0, 122, 255), box));
        row->addWidget(
            label(root.name + (root.volumeName ? QStringLiteral(" (") + *root.volumeName + u')' : QString()),
                  box),
            1);
        if (manual) {
            auto *remove = new QToolButton(box);
            remove->setAutoRaise(true);
            remove->setIcon(Symbols::icon(u"xmark.circle.fill"));
            connect(remove, &QToolButton::clicked, this,
                    [this, path] { m_controller.removeManualMigrationRoot(path); });
            row->addWidget(remove);
        }
        roots->addLayout(row);
    }
    auto *add = new QPushButton(Symbols::icon(u"plus"), QStringLiteral("Add folder…"), box);
    add->setFlat(true);
    connect(add, &QPushButton::clicked, this, [this] { m_controller.addMigrationRoot(); });
    roots->addWidget(add, 0, Qt::AlignLeft);
    column->addWidget(box);

    const int n = int(plan.events.size());
    QString summary = librarytexts::migrationEventCount(n);
    // The byte total is appended only when some size is known.
    if (plan.neededBytes >= 1)
        summary += QStringLiteral(" · ") + visiblelist::formatSize(plan.neededBytes);
    column->addWidget(label(summary, m_content));
    column->addWidget(
        label(QStringLiteral("Each library folder is recreated inside the destination (e.g. TeslaCam → "
                             "destination/TeslaCam), then originals are moved to Trash. All edits, "
                             "tags, and notes are preserved."),
              m_content, false, true));
    const int64_t available = m_controller.availableSpace();
    if (migrationSpaceWarningShown(plan.neededBytes, available)) {
        auto *warning = label(librarytexts::migrationSpaceWarning(plan.neededBytes, available), m_content);
        warning->setStyleSheet(QStringLiteral("color: #ff9500"));
        column->addWidget(warning);
    }
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), m_content);
    // Cancel leaves setup, as closing does on this face.
    connect(cancel, &QPushButton::clicked, this, [this] { m_controller.cancelLibraryMigrationSetup(); });
    auto *move = new QPushButton(librarytexts::migrationMoveButton(n), m_content);
    move->setObjectName(QStringLiteral("moveButton"));
    move->setDefault(true);
    // Disabled from the first click until the run has ended.
    move->setEnabled(n > 0 && !m_controller.isLibraryMigrationRunning());
    connect(move, &QPushButton::clicked, this, [this] { m_controller.startLibraryMigration(); });
    buttons->addWidget(cancel);
    buttons->addStretch();
    buttons->addWidget(move);
    column->addLayout(buttons);
    adjustSize();
}

void MigrationSheet::buildProgress()
{
    clearContent();
    setFixedWidth(400);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    column->addWidget(label(QStringLiteral("Moving Library…"), m_content, true));
    m_progressBar = new QProgressBar(m_content);
    m_progressBar->setRange(0, 1000);
    // The bar runs 0–1000 so that fractional progress shows in tenths of a percent.
    m_progressBar->setTextVisible(false);
    column->addWidget(m_progressBar);
    m_progressName = label({}, m_content);
    m_progressName->setWordWrap(false);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_progressName->setFont(mono);
    column->addWidget(m_progressName);
    m_progressCounts = label({}, m_content, false, true);
    column->addWidget(m_progressCounts);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), m_content);
    // Cancel here stops the running migration, the same as closing the sheet on this face.
    connect(cancel, &QPushButton::clicked, this, [this] { m_controller.cancelRunningMigration(); });
    column->addWidget(cancel, 0, Qt::AlignHCenter);
    adjustSize();
}

void MigrationSheet::buildResult()
{
    clearContent();
    setFixedWidth(360);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    // buildResult is reached only from sync after it found an outcome, so dereferencing it here
    // holds.
    const LibraryMigrationOutcome outcome = *m_controller.migrateLibraryOutcome();
    auto centred = [&](QLabel *l) {
        l->setAlignment(Qt::AlignCenter);
        column->addWidget(l);
        return l;
    };
    // The two failure kinds get their own title and line; any other kind is shown as Migration
    // Complete.
    if (outcome.kind == LibraryMigrationOutcome::Kind::insufficientSpace) {
        column->addWidget(symbolLabel(QStringLiteral("externaldrive.badge.exclamationmark"), 36,
                                      QColor(255, 59, 48), m_content),
                          0, Qt::AlignHCenter);
        centred(label(QStringLiteral("Not Enough Space"), m_content, true));
        centred(label(librarytexts::migrationNoSpaceLine(outcome.needed, outcome.available), m_content, false,
                      true));
    } else if (outcome.kind == LibraryMigrationOutcome::Kind::refused) {
        column->addWidget(
            symbolLabel(QStringLiteral("exclamationmark.circle.fill"), 36, QColor(255, 149, 0), m_content), 0,
            Qt::AlignHCenter);
        centred(label(QStringLiteral("Migration Not Started"), m_content, true));
        centred(label(outcome.message, m_content, false, true));
    } else {
        // Clean means no failures and shows a green check; otherwise an orange mark and the failed
        // line.
        const bool clean = outcome.failed == 0;
        column->addWidget(symbolLabel(clean ? QStringLiteral("checkmark.circle.fill")
                                            : QStringLiteral("exclamationmark.circle.fill"),
                                      36, clean ? QColor(52, 199, 89) : QColor(255, 149, 0), m_content),
                          0, Qt::AlignHCenter);
        centred(label(QStringLiteral("Migration Complete"), m_content, true));
        // The moved and failed lines each show only for a count of at least one.
        if (outcome.moved >= 1)
            centred(label(librarytexts::migrationMovedLine(outcome.moved), m_content, false, true));
        if (outcome.failed >= 1) {
            QLabel *failed = centred(label(librarytexts::migrationFailedLine(outcome.failed), m_content));
            failed->setStyleSheet(QStringLiteral("color: #ff9500"));
        }
    }
    auto *done = new QPushButton(QStringLiteral("Done"), m_content);
    done->setObjectName(QStringLiteral("doneButton"));
    done->setDefault(true);
    done->setAutoDefault(true);
    // Done, and a close or Escape on this face, both finish the migration through the controller.
    connect(done, &QPushButton::clicked, this, [this] { m_controller.finishLibraryMigration(); });
    column->addWidget(done, 0, Qt::AlignHCenter);
    adjustSize();
}
