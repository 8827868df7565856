/*
 * Runs the unlock dialog for a set of event folders. On the pool it counts which camera files
 * below them lack keys. It takes an account token that is typed, kept for the session, or recalled
 * from the secret service, and runs a KeyFetchRun for the missing keys. While the fetch runs, a
 * worker remembers or forgets the token in the vault. The outcome, together with any vault
 * problem, is shown as a report. After each fetch or import the keys are counted again, so another
 * try asks only for what is still missing.
 */
#include "ui/keys/UnlockClipsDialog.h"

#include "platform/GuardedCall.h"
#include "platform/UserDefaults.h"
#include "platform/crypt/ClipKeyStore.h"
#include "platform/crypt/ClipKeyWatcher.h"
#include "platform/drawing/Symbols.h"
#include "ui/keys/EncryptionTexts.h"
#include "ui/keys/KeyFetchRun.h"
#include "ui/keys/KeyFiles.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{
// Tokens given this session, by service address; never written anywhere. GUI thread only.
QHash<QString, QString> &sessionTokens()
{
    // A function-local static, so tokens last for the process and are gone when it quits.
    static QHash<QString, QString> tokens;
    return tokens;
}

QLabel *textLabel(const QString &text, QWidget *parent, bool secondary = false)
{
    auto *label = new QLabel(text, parent);
    // Plain text, so file names or error texts containing markup show as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}
} // namespace

UnlockClipsDialog::UnlockClipsDialog(QStringList eventFolders, UserDefaults &defaults, KeyServices services,
                                     QThreadPool &pool, QWidget *parent)
    : QDialog(parent), m_folders(std::move(eventFolders)), m_defaults(defaults),
      m_services(services.resolved()), m_pool(pool), m_base(serviceBase(defaults))
{
    // The dialog deletes itself when closed, so anything that finishes later must check that it
    // still exists.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(encryptiontexts::unlockTitle());
    // The layout must exist before the token field and the remember box are filled below.
    buildLayout();
    // A token already given this session for this address wins; otherwise the vault is asked on a
    // worker.
    if (const auto kept = sessionToken(m_base)) {
        m_token->setText(*kept);
    } else {
        recallToken();
    }
    // Unlock stays disabled until this count arrives, since m_requests is still empty.
    countMissingKeys();
    refreshButtons();
    fitHeight();
}

UnlockClipsDialog::~UnlockClipsDialog() = default; // dropping the run cancels it

QString UnlockClipsDialog::serviceBase(const UserDefaults &defaults)
{
    const QString stored =
        defaults.string(QString::fromLatin1(kServiceAddressKey)).value_or(QString()).trimmed();
    // A blank or whitespace-only setting falls back to the default service address.
    return stored.isEmpty() ? clipkeys::defaultServiceBase() : stored;
}

std::optional<QString> UnlockClipsDialog::sessionToken(const QString &serviceBase)
{
    const auto it = sessionTokens().constFind(serviceBase);
    // An entry that is stored empty counts as no token.
    if (it == sessionTokens().constEnd() || it->isEmpty())
        return std::nullopt;
    return *it;
}

void UnlockClipsDialog::buildLayout()
{
    setMinimumWidth(500);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(10);

    auto *head = new QHBoxLayout;
    head->setSpacing(14);
    auto *icon = new QLabel(this);
    const QImage lock = Symbols::tinted(u"lock.fill", 32, Symbols::Weight::regular,
                                        palette().color(QPalette::WindowText), devicePixelRatioF());
    // A symbol that cannot be drawn leaves the icon empty instead of failing.
    if (!lock.isNull())
        icon->setPixmap(QPixmap::fromImage(lock));
    head->addWidget(icon, 0, Qt::AlignTop);
    auto *intro = new QVBoxLayout;
    intro->setSpacing(4);
    auto *title = textLabel(encryptiontexts::unlockTitle(), this);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() + 1);
    title->setFont(bold);
    intro->addWidget(title);
    intro->addWidget(textLabel(encryptiontexts::unlockIntro(), this, true));
    head->addLayout(intro, 1);
    column->addLayout(head);

    m_summary = textLabel(QStringLiteral("Looking for the keys these clips need…"), this);
    m_summary->setObjectName(QStringLiteral("missingSummary"));
    column->addWidget(m_summary);

    auto *tokenTitle = new QLabel(QStringLiteral("Account token"), this);
    column->addWidget(tokenTitle);
    auto *tokenRow = new QHBoxLayout;
    tokenRow->setSpacing(6);
    m_token = new QLineEdit(this);
    m_token->setObjectName(QStringLiteral("token"));
    m_token->setEchoMode(QLineEdit::Password);
    m_token->setPlaceholderText(QStringLiteral("Paste the token here"));
    m_token->setAccessibleName(QStringLiteral("Account token"));
    tokenTitle->setBuddy(m_token);
    tokenRow->addWidget(m_token, 1);
    m_showToken = new QToolButton(this);
    m_showToken->setObjectName(QStringLiteral("showToken"));
    m_showToken->setCheckable(true);
    m_showToken->setText(QStringLiteral("Show"));
    m_showToken->setToolTip(QStringLiteral("Show the token"));
    connect(m_showToken, &QToolButton::toggled, this, [this](bool shown) {
        m_token->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        m_showToken->setText(shown ? QStringLiteral("Hide") : QStringLiteral("Show"));
        m_showToken->setToolTip(shown ? QStringLiteral("Hide the token") : QStringLiteral("Show the token"));
    });
    tokenRow->addWidget(m_showToken);
    column->addLayout(tokenRow);
    // Unlock's state follows the token field as it is typed.
    connect(m_token, &QLineEdit::textChanged, this, &UnlockClipsDialog::refreshButtons);

    m_remember = new QCheckBox(encryptiontexts::rememberTitle(), this);
    m_remember->setObjectName(QStringLiteral("remember"));
    m_remember->setToolTip(
        QStringLiteral("Keeps the token in the desktop's password keyring; otherwise it is "
                       "forgotten when Vantorel Pro quits."));
    column->addWidget(m_remember);

    auto *how = textLabel(encryptiontexts::howToGetToken(), this, true);
    auto *leaves = textLabel(encryptiontexts::whatLeaves(), this, true);
    leaves->setObjectName(QStringLiteral("whatLeaves"));
    QFont small = how->font();
    // The font is one point smaller but never below 7: for example 10 becomes 9, and 7.5 becomes
    // 7.
    small.setPointSizeF(std::max(7.0, small.pointSizeF() - 1));
    how->setFont(small);
    leaves->setFont(small);
    column->addWidget(how);
    column->addWidget(leaves);

    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(false);
    m_progress->hide();
    column->addWidget(m_progress);
    m_reportTitle = textLabel({}, this);
    m_reportTitle->setObjectName(QStringLiteral("reportTitle"));
    m_reportTitle->setFont(bold);
    m_reportTitle->hide();
    m_reportDetail = textLabel({}, this);
    m_reportDetail->setObjectName(QStringLiteral("reportDetail"));
    // The detail is selectable so that listed file names can be copied.
    m_reportDetail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_reportDetail->hide();
    column->addWidget(m_reportTitle);
    column->addWidget(m_reportDetail);

    // Height the wrapped texts leave over goes below them, not between them.
    column->addSpacing(6);
    column->addStretch(1);
    auto *buttons = new QHBoxLayout;
    m_import = new QPushButton(encryptiontexts::importTitle(), this);
    m_import->setToolTip(
        QStringLiteral("Add keys from a keys file, such as one exported on another computer"));
    // Import and Cancel are not auto-default, so Enter in the token field presses Unlock, the
    // default button.
    m_import->setAutoDefault(false);
    connect(m_import, &QPushButton::clicked, this, &UnlockClipsDialog::importKeys);
    buttons->addWidget(m_import);
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAutoDefault(false);
    // Cancel goes through the overridden reject(), so during a fetch it cancels the fetch instead
    // of closing.
    connect(m_cancel, &QPushButton::clicked, this, &UnlockClipsDialog::reject);
    buttons->addWidget(m_cancel);
    m_unlock = new QPushButton(QStringLiteral("Unlock"), this);
    m_unlock->setDefault(true);
    connect(m_unlock, &QPushButton::clicked, this, &UnlockClipsDialog::startFetch);
    buttons->addWidget(m_unlock);
    column->addLayout(buttons);
}

QString UnlockClipsDialog::summaryText() const
{
    return m_summary->text();
}

QString UnlockClipsDialog::reportTitle() const
{
    return m_reportTitle->isHidden() ? QString() : m_reportTitle->text();
}

QString UnlockClipsDialog::reportDetail() const
{
    return m_reportDetail->isHidden() ? QString() : m_reportDetail->text();
}

void UnlockClipsDialog::countMissingKeys()
{
    // Each count takes a new ticket, and a result whose ticket no longer matches is dropped. For
    // example, while count 1 runs, an import starts count 2; count 1 then ends with ticket 1 ≠ 2
    // and is ignored.
    const uint64_t ticket = ++m_countTicket;
    const int events = int(m_folders.size());
    guarded::runOn(
        m_pool, this,
        [folders = m_folders] {
            // The folders are copied into the job, so the worker never touches the dialog.
            return clipkeys::missingKeys(clipkeys::cameraFilesBelow(folders), ClipKeyStore::shared());
        },
        [this, ticket, events](std::vector<clipkeys::Request> requests) {
            if (ticket != m_countTicket)
                return;
            // Camera files are summed over the requests: 2 requests with 3 and 1 files give 2 keys
            // for 4 files.
            int files = 0;
            for (const clipkeys::Request &r : requests)
                files += int(r.files.size());
            m_summary->setText(encryptiontexts::missingSummary(events, int(requests.size()), files));
            m_requests = std::move(requests);
            refreshButtons();
        });
}

void UnlockClipsDialog::recallToken()
{
    guarded::runOn(
        m_pool, this,
        [recall = m_services.recall, base = m_base] {
            QString error;
            return recall(base, &error);
        },
        [this](const std::optional<QString> &token) {
            // What the user typed meanwhile wins.
            if (!token || token->isEmpty() || !m_token->text().isEmpty())
                return;
            m_token->setText(*token);
            // A token that came from the vault was remembered before, so the box starts checked.
            m_remember->setChecked(true);
        });
}

void UnlockClipsDialog::refreshButtons()
{
    // Every input is off during a fetch. Unlock also needs a finished, non-empty count and a
    // non-blank token.
    const bool fetching = isFetching();
    m_token->setEnabled(!fetching);
    m_showToken->setEnabled(!fetching);
    m_remember->setEnabled(!fetching);
    m_import->setEnabled(!fetching);
    m_unlock->setEnabled(!fetching && m_requests && !m_requests->empty() &&
                         !m_token->text().trimmed().isEmpty());
}

void UnlockClipsDialog::startFetch()
{
    // Reached by Enter as well as by the button, so the button's conditions are checked again.
    if (isFetching() || !m_requests || m_requests->empty())
        return;
    const QString token = m_token->text().trimmed();
    if (token.isEmpty())
        return;
    // The token is kept for the session whether or not Remember is checked.
    sessionTokens().insert(m_base, token);
    // The secret service may ask the user to unlock the keyring first: never on this thread.
    const bool remember = m_remember->isChecked();
    m_vaultProblem.clear();
    // This vault job runs beside the fetch, and its result may arrive before or after the fetch
    // ends.
    guarded::runOn(
        m_pool, this,
        [remember, base = m_base, token, store = m_services.remember, forget = m_services.forget] {
            QString error;
            const bool ok = remember ? store(base, token, &error) : forget(base, &error);
            return ok ? QString() : encryptiontexts::vaultFailed(remember, error);
        },
        [this](const QString &problem) {
            m_vaultProblem = problem;
            // If the fetch's report is already shown, the problem is appended to it; otherwise
            // fetchFinished adds it from m_vaultProblem.
            if (!problem.isEmpty() && !isFetching() && !m_reportTitle->isHidden())
                m_reportDetail->setText(m_reportDetail->text() + u'\n' + problem);
        });

    m_reportTitle->hide();
    m_reportDetail->hide();
    // A 0..0 range shows a busy bar until the first progress with a total arrives.
    m_progress->setRange(0, 0);
    m_progress->show();
    KeyFetchRun::Callbacks callbacks;
    // Both callbacks are called on the fetch's thread; guarded::bind ties them to this dialog as
    // receiver.
    callbacks.progress = guarded::bind(
        this, std::function<void(int, int)>([this](int done, int total) { fetchProgress(done, total); }));
    callbacks.finished =
        guarded::bind(this, std::function<void(clipkeys::Outcome)>(
                                [this](clipkeys::Outcome outcome) { fetchFinished(outcome); }));
    // The fetch gets a copy of the requests, and m_requests stays for the buttons' state.
    m_run = KeyFetchRun::start(*m_requests, token, m_base, ClipKeyStore::shared(), std::move(callbacks));
    refreshButtons();
}

void UnlockClipsDialog::fetchProgress(int done, int total)
{
    // Progress that comes after the end is ignored, and a total of 0 keeps the busy bar. done is
    // capped, so done 7 of total 5 shows a full bar.
    if (!isFetching() || total <= 0)
        return;
    m_progress->setRange(0, total);
    m_progress->setValue(std::min(done, total));
}

void UnlockClipsDialog::fetchFinished(const clipkeys::Outcome &outcome)
{
    // The run is dropped as soon as it reports its end.
    m_run.reset();
    m_progress->hide();
    const encryptiontexts::FetchReport report = encryptiontexts::fetchReport(outcome);
    QString detail = report.detail;
    // The vault problem goes on its own line after the detail, or stands alone when there is no
    // detail.
    if (!m_vaultProblem.isEmpty())
        detail += (detail.isEmpty() ? QString() : QStringLiteral("\n")) + m_vaultProblem;
    showReport(report.title, detail, report.success);
    // The watcher and keysArrived fire only when at least one key arrived.
    if (outcome.received > 0) {
        ClipKeyWatcher::shared().notifyChanged();
        emit keysArrived();
    }
    // What is still missing, for another try.
    m_requests.reset();
    // Until this count returns, m_requests is empty, so Unlock stays disabled.
    countMissingKeys();
    refreshButtons();
}

void UnlockClipsDialog::fitHeight()
{
    // The wrapped texts' height at the dialog's width, no more: the dialog grows with a report.
    const int width = std::max(minimumWidth(), this->width());
    // The dialog is resized only when the layout depends on width; otherwise its size is left
    // alone.
    if (layout()->hasHeightForWidth())
        resize(width, layout()->totalHeightForWidth(width));
}

void UnlockClipsDialog::showReport(const QString &title, const QString &detail, bool success)
{
    m_reportTitle->setText(title);
    m_reportTitle->show();
    m_reportDetail->setText(detail);
    m_reportDetail->setVisible(!detail.isEmpty());
    // On success Cancel becomes Done and the default button, so Enter closes; otherwise it reads
    // Close.
    m_cancel->setText(success ? QStringLiteral("Done") : QStringLiteral("Close"));
    if (success)
        m_cancel->setDefault(true);
    fitHeight();
}

void UnlockClipsDialog::importKeys()
{
    if (isFetching())
        return;
    // The dialog deletes itself on close, so it may be gone when the import's callback runs.
    QPointer<UnlockClipsDialog> self(this);
    keyfiles::importKeys(this, *m_services.files, m_pool, [self](int added) {
        if (!self)
            return;
        // keysArrived fires only when keys were added, but the recount runs either way.
        if (added > 0)
            emit self->keysArrived();
        self->m_requests.reset();
        self->countMissingKeys();
        self->refreshButtons();
    });
}

void UnlockClipsDialog::reject()
{
    // Escape, the window's close and Cancel stop a fetch first; the next one closes.
    if (isFetching()) {
        // The fetch then finishes as cancelled and shows its report, and the dialog stays open.
        m_run->cancel();
        return;
    }
    QDialog::reject();
}
