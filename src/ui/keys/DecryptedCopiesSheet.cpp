/*
 * Runs a decrypted-copy save from start to end. start() asks the chooser for one destination,
 * builds the sheet over the parent, opens it and calls run(), which hands the folders to
 * DecryptedCopy::save on a detached thread. Progress and the result come back through callbacks
 * wrapped by guarded::bind with this sheet. A shared atomic cancel flag is the one value the
 * sheet, the worker and the thread's stop hook all hold; Cancel, the destructor and that hook each
 * set it. The finished callback emits ended() before the alert and finish().
 */
#include "ui/keys/DecryptedCopiesSheet.h"

#include "platform/DetachedThread.h"
#include "platform/GuardedCall.h"
#include "platform/crypt/DecryptedCopy.h"
#include "ui/common/WindowAlert.h"
#include "ui/keys/EncryptionTexts.h"
#include "ui/library/FolderChooser.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

DecryptedCopiesSheet *DecryptedCopiesSheet::start(QWidget *parent, const QStringList &eventFolders,
                                                  FolderChooser &chooser)
{
    // With no folders, null is returned before the chooser is asked, so no panel appears.
    if (eventFolders.isEmpty())
        return nullptr;
    const QStringList chosen = chooser.chooseFolders(
        {QStringLiteral(
             "Choose the folder for the decrypted copies. Each event gets a folder of its own there."),
         QStringLiteral("Save Copies"), QString(), false});
    // An empty choice means the panel was cancelled: no sheet is made. Only the first chosen
    // folder is used.
    if (chosen.isEmpty())
        return nullptr;
    // The constructor is private, so start() is the only way to make a sheet. The sheet deletes
    // itself once closed, so EncryptionCommands keeps the returned pointer in a QPointer.
    auto *sheet = new DecryptedCopiesSheet(eventFolders, chosen.first(), parent);
    // Opened before run(), so the sheet shows before the thread starts.
    sheet->open();
    sheet->run();
    return sheet;
}

DecryptedCopiesSheet::DecryptedCopiesSheet(QStringList eventFolders, QString destination, QWidget *parent)
    : ProgressSheet(parent), m_folders(std::move(eventFolders)), m_destination(std::move(destination))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Save Decrypted Copies"));
    setFixedWidth(360);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 18);
    column->setSpacing(12);
    auto *title = new QLabel(
        m_folders.size() == 1 ? QStringLiteral("Saving a Decrypted Copy…")
                              : QStringLiteral("Saving Decrypted Copies of %1 Events…").arg(m_folders.size()),
        this);
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    m_bar = new QProgressBar(this);
    m_bar->setTextVisible(false);
    // A 0..0 range shows a busy bar until the first progress with a positive total switches it to
    // 0..1000.
    m_bar->setRange(0, 0);
    column->addWidget(m_bar);
    m_status = new QLabel(QStringLiteral("Into “%1”").arg(m_destination), this);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_status);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Cancel goes through the ProgressSheet override, so any other path that calls
    // cancelRequested() also stops the save.
    connect(m_cancel, &QPushButton::clicked, this, &DecryptedCopiesSheet::cancelRequested);
    buttons->addWidget(m_cancel);
    column->addLayout(buttons);
}

DecryptedCopiesSheet::~DecryptedCopiesSheet()
{
    // A save still running when the sheet is destroyed is told to stop. The flag is a shared_ptr,
    // so the worker's copy stays valid after the sheet is gone.
    m_cancelFlag->store(true);
}

void DecryptedCopiesSheet::cancelRequested()
{
    // Cancel does not close the sheet: it only raises the flag and shows "Stopping…" until the
    // worker returns and the finished callback runs. Disabling the button keeps it from being
    // pressed twice.
    m_cancelFlag->store(true);
    m_cancel->setEnabled(false);
    m_status->setText(QStringLiteral("Stopping…"));
}

void DecryptedCopiesSheet::run()
{
    // Progress comes after every chunk copied; only its last value matters, so one hand-over
    // waits at a time.
    auto progressQueued = std::make_shared<std::atomic<bool>>(false);
    auto progress = guarded::bind(
        this, std::function<void(int64_t, int64_t)>([this, progressQueued](int64_t done, int64_t total) {
            // Clearing first lets the worker queue its next value. Reports made while this one was
            // pending were dropped, so a report of 30% may be skipped while 20% is still being
            // handed over.
            progressQueued->store(false);
            // A total of 0 or less leaves the bar busy and avoids dividing by zero. After Cancel,
            // the bar stays where it was.
            if (total <= 0 || m_cancelFlag->load())
                return;
            m_bar->setRange(0, 1000);
            // Thousandths of the total: 3 of 12 units gives 3*1000/12 = 250. The product is taken
            // in int64 before dividing.
            m_bar->setValue(int(done * 1000 / total));
        }));
    // The alert goes over the window, which outlives this sheet.
    QPointer<QWidget> window(parentWidget());
    auto finished = guarded::bind(
        this, std::function<void(DecryptedCopy::Result)>([this, window](DecryptedCopy::Result result) {
            QString title, text;
            // Three outcomes: success, a cancel (with whatever was finished kept), or an error
            // whose text is shown as is.
            if (result.ok()) {
                title = QStringLiteral("Decrypted Copies Saved");
                text = encryptiontexts::savedCopies(int(result.written.size()), result.files, m_destination);
            } else if (result.cancelled) {
                title = QStringLiteral("Saving Stopped");
                // With 1 written: "The copy finished before stopping is in “D”". With 3: "The 3
                // copies finished before stopping are in “D”".
                text =
                    result.written.isEmpty()
                        ? QStringLiteral("Nothing was kept: the copy under way was removed.")
                        : QStringLiteral("The %1 finished before stopping %2 in “%3”; the copy under way was "
                                         "removed.")
                              .arg(result.written.size() == 1
                                       ? QStringLiteral("copy")
                                       : QStringLiteral("%1 copies").arg(result.written.size()),
                                   result.written.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                                   m_destination);
            } else {
                title = QStringLiteral("Could Not Save Decrypted Copies");
                text = result.error;
            }
            // Emitted before the alert and finish(), so EncryptionCommands clears its pointer and
            // can start another save while the alert shows.
            emit ended();
            // No alert when the window has already gone.
            if (window)
                windowAlert(window, title, text)->open();
            finish();
        }));
    // The worker captures copies of the folders and destination and the shared flag, never `this`.
    // It reaches the sheet only through the bound callbacks.
    detachedthread::start(
        [folders = m_folders, destination = m_destination, cancel = m_cancelFlag, progress, progressQueued,
         finished] {
            DecryptedCopy::Options options;
            options.cancel = cancel.get();
            // These are captured by reference to the worker lambda's own copies, which live until
            // save returns.
            options.progress = [&progress, &progressQueued](int64_t done, int64_t total) {
                // exchange returns the old value, so only a report made while no hand-over is
                // pending is passed on.
                if (!progressQueued->exchange(true))
                    progress(done, total);
            };
            finished(DecryptedCopy::save(folders, destination, options));
        },
        QStringLiteral("decrypted copies"), [cancel = m_cancelFlag] { cancel->store(true); });
}
