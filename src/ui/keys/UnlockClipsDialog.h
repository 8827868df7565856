#pragma once

// moc cannot parse the C++20 headers below the key fetch's; it needs none of its types.
#ifndef Q_MOC_RUN
#include "platform/crypt/ClipKeyFetch.h"
#endif
#include "ui/keys/KeyServices.h"

#include <QDialog>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class KeyFetchRun;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QThreadPool;
class QToolButton;
class UserDefaults;

// "Unlock Encrypted Clips…": fetches the missing keys of the chosen events' camera files from the
// car maker's key service with the owner's token, and keeps them in the user's key store
// (ClipKeyStore::shared()).
//
// The token field is masked (a button shows and hides it). With "Remember on this computer" on,
// the token is kept in the desktop's secret service as the fetch starts; off, it is kept in memory
// only, until the program quits, and a token remembered before is forgotten. A token kept either
// way fills the field when the dialog opens. The dialog says what leaves the computer and how to
// get a token. The service's address is the setting "KeyServiceAddress"
// (clipkeys::defaultServiceBase() when unset).
//
// The missing keys are counted, the secret service asked and the keys fetched off the GUI thread;
// the fetch shows its progress and Cancel stops it (keys received stay). Each way a fetch can end
// has its own message in the dialog; the inputs stay usable for another try. Keys that arrived
// are announced through ClipKeyWatcher::shared(), so the library and the viewers follow.
//
// Window-modal over its parent, opened with open(); deleted when closed. Closing it while a
// fetch runs stops the fetch. GUI thread only. The blocking calls and file work run on the pool
// its maker hands it (the program's general pool), which outlives the dialog.
class UnlockClipsDialog : public QDialog
{
    Q_OBJECT

  public:
    // `eventFolders`: the events whose keys to fetch (folders above events are searched too).
    UnlockClipsDialog(QStringList eventFolders, UserDefaults &defaults, KeyServices services,
                      QThreadPool &pool, QWidget *parent = nullptr);
    ~UnlockClipsDialog() override;

    // The key service's base address the settings give.
    static QString serviceBase(const UserDefaults &defaults);
    static constexpr const char *kServiceAddressKey = "KeyServiceAddress";
    // The token kept in memory for a service this session, if any.
    static std::optional<QString> sessionToken(const QString &serviceBase);

    QLineEdit *tokenField() const { return m_token; }
    QToolButton *showTokenButton() const { return m_showToken; }
    QCheckBox *rememberSwitch() const { return m_remember; }
    QPushButton *unlockButton() const { return m_unlock; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *importButton() const { return m_import; }
    QProgressBar *progressBar() const { return m_progress; }
    QString summaryText() const;
    QString reportTitle() const;
    QString reportDetail() const;
    bool isCounting() const { return !m_requests.has_value(); }
    bool isFetching() const { return m_run != nullptr; }

  signals:
    // Keys arrived and were kept (a fetch or an import from this dialog).
    void keysArrived();

  protected:
    void reject() override;

  private:
    void buildLayout();
    void countMissingKeys();
    void recallToken();
    void startFetch();
    void fetchProgress(int done, int total);
    void fetchFinished(const clipkeys::Outcome &outcome);
    void showReport(const QString &title, const QString &detail, bool success);
    void importKeys();
    void refreshButtons();
    void fitHeight();

    QStringList m_folders;
    UserDefaults &m_defaults;
    KeyServices m_services;
    QThreadPool &m_pool;
    QString m_base;
    std::optional<std::vector<clipkeys::Request>> m_requests; // the missing keys, once counted
    uint64_t m_countTicket = 0;
    std::shared_ptr<KeyFetchRun> m_run;
    QString m_vaultProblem; // what the secret service said when it could not keep the token

    QLabel *m_summary = nullptr;
    QLineEdit *m_token = nullptr;
    QToolButton *m_showToken = nullptr;
    QCheckBox *m_remember = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_reportTitle = nullptr;
    QLabel *m_reportDetail = nullptr;
    QPushButton *m_import = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_unlock = nullptr;
};
