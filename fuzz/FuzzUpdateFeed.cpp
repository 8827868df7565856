// The release feed of the update check: any answer gives a version text and an HTTPS download
// page, or nothing, and the outcome for the running version agrees with it.

#include "FuzzTarget.h"

#include "app/UpdateChecker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = fuzz::bytes(data, size);
    const std::optional<UpdateChecker::FeedEntry> entry = UpdateChecker::parseFeed(body);
    if (entry) {
        fuzz::check(!entry->version.isEmpty(), "a feed names its version");
        fuzz::check(entry->downloadPage.scheme() == QLatin1String("https"),
                    "downloads are offered over HTTPS");
        fuzz::check(UpdateChecker::compareVersions(entry->version, entry->version) == 0,
                    "a version equals itself");
    }
    for (const char *current : {"0.0.1", "1.0", "99999.1"}) {
        const UpdateChecker::Result result =
            UpdateChecker::evaluate(QString::fromLatin1(current), body, QString());
        using Status = UpdateChecker::Result::Status;
        fuzz::check((result.status == Status::failed) == !entry, "only a feed that reads gives an answer");
        if (result.status == Status::updateAvailable)
            fuzz::check(result.downloadPage == entry->downloadPage,
                        "the update is offered where the feed says");
    }
    // Two halves of the input as versions: the comparison is antisymmetric.
    const QString a = QString::fromUtf8(body.left(body.size() / 2));
    const QString b = QString::fromUtf8(body.mid(body.size() / 2));
    const int ab = UpdateChecker::compareVersions(a, b);
    const int ba = UpdateChecker::compareVersions(b, a);
    fuzz::check((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0), "versions compare both ways alike");
    return 0;
}
