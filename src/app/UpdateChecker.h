#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

// Asks the release feed whether a newer version exists and reports what it says. It never
// downloads or runs anything: the most it hands on is the address of the download page, which
// the notice shows and the user may open in a browser.
//
// The feed is a small JSON document {"version": "1.4.0", "downloadPage": "https://…"} at an
// HTTPS address fixed at build time (the VP_UPDATE_FEED_URL build option). An empty or
// non-HTTPS address leaves the checker disabled: canCheckForUpdates() stays false and no
// request is ever made. Responses are capped at maxFeedBytes; redirects never leave HTTPS.
//
// Main thread only. One check at a time: canCheckForUpdates() is false while one runs.
class UpdateChecker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

  public:
    static constexpr qint64 maxFeedBytes = 64 * 1024;

    struct FeedEntry {
        QString version;
        QUrl downloadPage;
        friend bool operator==(const FeedEntry &, const FeedEntry &) = default;
    };

    struct Result {
        enum class Status { upToDate, updateAvailable, failed };
        Status status = Status::failed;
        QString currentVersion;
        QString latestVersion; // set unless failed
        QUrl downloadPage;     // set when an update is available
        QString error;         // set when failed
    };

    // The transport: fetches the bytes at an HTTPS address and calls back exactly once on the
    // main thread, with the body or with an error text. Tests inject a scripted one.
    using FetchDone = std::function<void(std::optional<QByteArray> body, QString error)>;
    using Fetch = std::function<void(const QUrl &url, FetchDone done)>;

    // The build's feed address and version, fetching over the network.
    explicit UpdateChecker(QObject *parent = nullptr);
    UpdateChecker(const QString &feedAddress, const QString &currentVersion, Fetch fetch,
                  QObject *parent = nullptr);

    // The feed address when it is a valid HTTPS address, else nullopt (the check is disabled).
    static std::optional<QUrl> feedUrl(const QString &feedAddress);
    // Reads a feed document; nullopt unless it is a JSON object with a non-empty "version" text
    // and an HTTPS "downloadPage".
    static std::optional<FeedEntry> parseFeed(const QByteArray &bytes);
    // Compares dotted versions component by component as numbers ("1.10" > "1.9"; missing
    // components count as 0; a component's trailing letters are ignored). <0, 0 or >0.
    static int compareVersions(const QString &a, const QString &b);
    // The outcome of a feed answer for the running version.
    static Result evaluate(const QString &currentVersion, const std::optional<QByteArray> &body,
                           const QString &fetchError);

    bool isEnabled() const { return m_feedUrl.has_value(); }
    bool canCheckForUpdates() const { return m_canCheck; }

    // Starts a check when one may start; finished() reports it. Does nothing otherwise.
    void checkForUpdates();

  signals:
    void canCheckForUpdatesChanged(bool canCheck);
    void finished(const UpdateChecker::Result &result);

  private:
    void setCanCheck(bool v);
    static Fetch networkFetch(QObject *owner);

    std::optional<QUrl> m_feedUrl;
    QString m_currentVersion;
    Fetch m_fetch;
    bool m_canCheck = false;
    uint64_t m_generation = 0;
};
