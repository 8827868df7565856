/*
 * Builds what the merge guard needs. Stamps tell one read of a file from another by size,
 * nanosecond modification time and SHA-256 of its bytes. There is also the kept-copy message for
 * the user, and a JSON strategy whose read, encode and merge the guard calls.
 */
#include "platform/FileMergeGuard.h"

#include "platform/BoundedFile.h"
#include "platform/JsonMerge.h"

#include <QCryptographicHash>
#include <QFile>

#include <sys/stat.h>

namespace filemerge
{

FileStamp stamp(const QByteArray &bytes, int64_t modifiedNs)
{
    return {true, int64_t(bytes.size()), modifiedNs,
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)};
}

int64_t modifiedNs(const struct stat &st)
{
    // For example, 2 seconds and 5 nanoseconds give 2000000005.
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::optional<int64_t> modifiedNs(const QString &path)
{
    struct stat st {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return modifiedNs(st);
}

QString keptCopyText(const QStringList &conflicts, const QString &keptCopy)
{
    return QStringLiteral("another program changed %1 at the same time; your version is kept in “%2”")
        .arg(conflicts.join(QStringLiteral(", ")), keptCopy);
}

std::shared_ptr<const FileMergeStrategy<Json>> jsonStrategy(int64_t maxBytes, JsonParse parse,
                                                            JsonEncode encode)
{
    using Read = FileRead<Json>;
    auto strategy = std::make_shared<FileMergeStrategy<Json>>();
    strategy->read = [maxBytes, parse](const QString &path) {
        struct stat st {
        };
        // Any stat failure counts as missing, with a default stamp (exists false) that equals the
        // stamp of another read of a missing file.
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return Read{Read::State::missing, std::nullopt, FileStamp{}};
        const std::optional<QByteArray> bytes = readBounded(path, maxBytes);
        // When readBounded gives no bytes, the file is unusable with no stamp, so it never matches
        // a known stamp.
        if (!bytes)
            return Read{Read::State::unusable, std::nullopt, std::nullopt};
        std::optional<Json> document = parse(*bytes);
        const Read::State state = document ? Read::State::usable : Read::State::unusable;
        return Read{state, std::move(document), stamp(*bytes, modifiedNs(st))};
    };
    strategy->encode = std::move(encode);
    // Adapts the strategy's references to jsonmerge's pointer arguments; a null base is passed on
    // unchanged.
    strategy->merge = [](const Json *base, const Json &mine, const Json &theirs, QStringList &conflicts) {
        return jsonmerge::merge(base, &mine, &theirs, conflicts);
    };
    return strategy;
}

} // namespace filemerge
