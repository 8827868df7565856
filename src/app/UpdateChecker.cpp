/*
 * Decides whether a newer release exists by fetching a small JSON feed and comparing its version
 * with the running one. checkForUpdates() clears the can-check flag and calls the transport. The
 * transport's one callback runs evaluate(), which chains parseFeed() and compareVersions() into a
 * Result; the flag is then restored and finished() is emitted. The default transport streams the
 * reply into a buffer capped just above maxFeedBytes.
 */
#include "app/UpdateChecker.h"

#include "app/VantorelProApp.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>

#ifndef VP_UPDATE_FEED_URL
// An empty default address makes feedUrl() return nullopt, which leaves the checker disabled.
#define VP_UPDATE_FEED_URL ""
#endif

UpdateChecker::UpdateChecker(QObject *parent)
    : UpdateChecker(QStringLiteral(VP_UPDATE_FEED_URL), VantorelProApp::version(), {}, parent)
{
}

UpdateChecker::UpdateChecker(const QString &feedAddress, const QString &currentVersion, Fetch fetch,
                             QObject *parent)
    : QObject(parent), m_feedUrl(feedUrl(feedAddress)), m_currentVersion(currentVersion),
      m_fetch(std::move(fetch))
{
    // The network transport is built only when none was given and the address is usable, so a
    // disabled checker creates no network manager.
    if (!m_fetch && m_feedUrl)
        m_fetch = networkFetch(this);
    m_canCheck = m_feedUrl.has_value();
}

std::optional<QUrl> UpdateChecker::feedUrl(const QString &feedAddress)
{
    const QUrl url(feedAddress.trimmed(), QUrl::StrictMode);
    if (feedAddress.trimmed().isEmpty() || !url.isValid() || url.scheme() != u"https" || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<UpdateChecker::FeedEntry> UpdateChecker::parseFeed(const QByteArray &bytes)
{
    if (bytes.size() > maxFeedBytes)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QString version = o.value(u"version").toString().trimmed();
    const QUrl page(o.value(u"downloadPage").toString(), QUrl::StrictMode);
    if (version.isEmpty() || !page.isValid() || page.scheme() != u"https" || page.host().isEmpty())
        return std::nullopt;
    return FeedEntry{version, page};
}

int UpdateChecker::compareVersions(const QString &a, const QString &b)
{
    // Only a part's leading digits count, so "3rc1" reads as 3 and "beta" reads as 0.
    static const QRegularExpression leadingDigits(QStringLiteral("^\\d+"));
    const QStringList pa = a.trimmed().split(u'.');
    const QStringList pb = b.trimmed().split(u'.');
    const qsizetype n = std::max(pa.size(), pb.size());
    auto component = [&](const QStringList &parts, qsizetype i) -> quint64 {
        if (i >= parts.size())
            return 0;
        const auto m = leadingDigits.match(parts[i]);
        // Keeping at most 18 digits holds the value below 10^18, so toULongLong cannot overflow.
        // For example, "1.10" against "1.9" compares 1 with 1, then 10 with 9, and gives 1; "2.0"
        // against "2" gives 0.
        return m.hasMatch() ? m.captured().left(18).toULongLong() : 0;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const quint64 x = component(pa, i), y = component(pb, i);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

UpdateChecker::Result UpdateChecker::evaluate(const QString &currentVersion,
                                              const std::optional<QByteArray> &body,
                                              const QString &fetchError)
{
    Result r;
    r.currentVersion = currentVersion;
    if (!body) {
        r.error =
            fetchError.isEmpty() ? QStringLiteral("The update server could not be reached.") : fetchError;
        return r;
    }
    const auto entry = parseFeed(*body);
    if (!entry) {
        r.error = QStringLiteral("The update server sent an answer this version cannot read.");
        return r;
    }
    r.latestVersion = entry->version;
    // A feed version that is equal or older counts as up to date; latestVersion is reported either
    // way.
    if (compareVersions(entry->version, currentVersion) > 0) {
        r.status = Result::Status::updateAvailable;
        r.downloadPage = entry->downloadPage;
    } else {
        r.status = Result::Status::upToDate;
    }
    return r;
}

void UpdateChecker::checkForUpdates()
{
    if (!m_canCheck || !m_feedUrl)
        return;
    // The flag is cleared before the transport runs, so a transport that answers synchronously
    // restores it afterwards instead of having it cleared again.
    setCanCheck(false);
    const uint64_t generation = ++m_generation;
    QPointer<UpdateChecker> self(this);
    m_fetch(*m_feedUrl, [self, generation](std::optional<QByteArray> body, QString error) {
        // The answer is dropped if the checker was destroyed meanwhile or a later check has
        // started.
        if (!self || generation != self->m_generation)
            return;
        const Result result = evaluate(self->m_currentVersion, body, error);
        self->setCanCheck(true);
        emit self->finished(result);
    });
}

void UpdateChecker::setCanCheck(bool v)
{
    if (m_canCheck == v)
        return;
    m_canCheck = v;
    emit canCheckForUpdatesChanged(v);
}

UpdateChecker::Fetch UpdateChecker::networkFetch(QObject *owner)
{
    auto *manager = new QNetworkAccessManager(owner);
    return [manager](const QUrl &url, FetchDone done) {
        QNetworkRequest request(url);
        // A redirect may move within HTTPS only; the feed is never fetched in the clear.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setTransferTimeout(15000);
        request.setHeader(QNetworkRequest::UserAgentHeader,
                          QStringLiteral("VantorelPro/%1").arg(VantorelProApp::version()));
        QNetworkReply *reply = manager->get(request);
        auto body = std::make_shared<QByteArray>();
        auto tooLarge = std::make_shared<bool>(false);
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, tooLarge] {
            // Each read asks only for the bytes up to one past the cap, so the buffer tops out at
            // maxFeedBytes + 1 and an overflow can still be detected.
            body->append(reply->read(maxFeedBytes + 1 - body->size()));
            if (body->size() > maxFeedBytes) {
                *tooLarge = true;
                reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, body, tooLarge, done] {
            reply->deleteLater();
            // The size flag is checked first because the abort above also finishes the reply with
            // an error.
            if (*tooLarge)
                return done(std::nullopt, QStringLiteral("The update server's answer was too large."));
            // reply->url() is the address after any redirects, so an answer that ended up outside
            // HTTPS is refused.
            if (reply->error() != QNetworkReply::NoError || reply->url().scheme() != u"https")
                return done(std::nullopt, reply->errorString());
            // Collects the bytes still buffered when finished arrives.
            body->append(reply->read(maxFeedBytes + 1 - body->size()));
            if (body->size() > maxFeedBytes)
                return done(std::nullopt, QStringLiteral("The update server's answer was too large."));
            done(*body, QString());
        });
    };
}
