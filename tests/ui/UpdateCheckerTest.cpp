/*
 * Tests for UpdateChecker. They cover the ordering of version strings, which feed texts parseFeed
 * accepts, and that a checker without an HTTPS feed address never fetches. They also check that a
 * checker with one runs one fetch at a time and reports each outcome through finished. The fetch
 * is injected as a callback, so the tests hold its completion and deliver replies by hand.
 */
#include "app/UpdateChecker.h"

namespace update_checker_test
{

TEST(UpdateChecker, VersionOrder)
{
    struct Case {
        const char *a, *b;
        int sign;
    };
    const Case cases[] = {
        {"1.10", "1.9", 1}, {"2.0", "2.0.0", 0}, {"2.0.1", "2.0", 1}, {"0.9", "1.0", -1},
        {"1.2b", "1.2", 0}, {" 3 ", "3", 0},     {"", "0", 0},        {"10.0", "9.99", 1},
    };
    for (const Case &c : cases) {
        const int r = UpdateChecker::compareVersions(c.a, c.b);
        // Only the sign is compared. "1.10" above "1.9" means parts count as numbers (10 > 9), and
        // "2.0" equal to "2.0.0" means missing parts count as zero.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(UpdateChecker, FeedReading)
{
    EXPECT_EQ(UpdateChecker::parseFeed(R"({"version":"1.4.0","downloadPage":"https://example.org/get"})"),
              (UpdateChecker::FeedEntry{"1.4.0", QUrl("https://example.org/get")}));
    // Only an HTTPS page is ever offered; nothing else in the feed is used.
    for (const char *bad : {R"({"version":"1.4.0","downloadPage":"http://example.org/get"})",
                            R"({"version":"1.4.0","downloadPage":"file:///tmp/x.sh"})",
                            R"({"version":"","downloadPage":"https://example.org"})", R"([1,2])", "not json",
                            R"({"version":"1.4.0"})"})
        EXPECT_FALSE(UpdateChecker::parseFeed(bad)) << bad;
    // Padding pushes an otherwise valid feed past maxFeedBytes, so it is refused for its size
    // alone.
    QByteArray huge = R"({"version":"1.4.0","downloadPage":"https://example.org/get","pad":")";
    huge += QByteArray(UpdateChecker::maxFeedBytes, 'x') + "\"}";
    EXPECT_FALSE(UpdateChecker::parseFeed(huge));
}

TEST(UpdateChecker, DisabledWithoutAnHttpsFeed)
{
    int fetches = 0;
    auto fetch = [&](const QUrl &, UpdateChecker::FetchDone) { ++fetches; };
    for (const char *address : {"", "http://example.org/feed.json", "ftp://example.org/f", "not a url"}) {
        UpdateChecker c(address, "1.0", fetch);
        EXPECT_FALSE(c.isEnabled()) << address;
        EXPECT_FALSE(c.canCheckForUpdates());
        // Even when asked directly, a disabled checker must not call the fetch; the zero count
        // below proves it.
        c.checkForUpdates();
    }
    EXPECT_EQ(fetches, 0);
}

TEST(UpdateChecker, OneCheckAtATimeAndANoticeOnly)
{
    UpdateChecker::FetchDone pending;
    QUrl asked;
    UpdateChecker c("https://updates.example.org/feed.json", "1.0",
                    [&](const QUrl &url, UpdateChecker::FetchDone done) {
                        asked = url;
                        // The completion is kept, not called, so the check stays in flight until
                        // the test calls pending.
                        pending = std::move(done);
                    });
    std::vector<UpdateChecker::Result> results;
    QObject::connect(&c, &UpdateChecker::finished,
                     [&](const UpdateChecker::Result &r) { results.push_back(r); });
    ASSERT_TRUE(c.canCheckForUpdates());
    c.checkForUpdates();
    EXPECT_EQ(asked, QUrl("https://updates.example.org/feed.json"));
    // While a fetch is outstanding, no second check is offered.
    EXPECT_FALSE(c.canCheckForUpdates());
    pending(QByteArray(R"({"version":"1.2","downloadPage":"https://example.org/dl"})"), {});
    EXPECT_TRUE(c.canCheckForUpdates());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, UpdateChecker::Result::Status::updateAvailable);
    EXPECT_EQ(results[0].downloadPage, QUrl("https://example.org/dl"));

    c.checkForUpdates();
    pending(QByteArray(R"({"version":"1.0","downloadPage":"https://example.org/dl"})"), {});
    EXPECT_EQ(results.back().status, UpdateChecker::Result::Status::upToDate);
    // When up to date, the result carries no download page.
    EXPECT_TRUE(results.back().downloadPage.isEmpty());

    c.checkForUpdates();
    // A failure arrives as no body plus an error text, and the result passes that text through
    // unchanged.
    pending(std::nullopt, "Host not found");
    EXPECT_EQ(results.back().status, UpdateChecker::Result::Status::failed);
    EXPECT_EQ(results.back().error, "Host not found");
}

} // namespace update_checker_test
