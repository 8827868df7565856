/*
 * Reads and writes a folder's tag list through the injected extended-attribute backend. read
 * fetches the tag attribute and decodes its property list with libplist, while writes take bytes
 * that encode has already produced. writeNames keeps the comma-separated name mirror in a separate
 * attribute. libplist trees are held by unique pointers, so early returns in encode and decode
 * free them.
 */
#include "platform/FinderTagsAttribute.h"

#include <plist/plist.h>

#include <cerrno>
#include <memory>

namespace
{

// Lets unique_ptr free a libplist node with plist_free when it goes out of scope.
struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistDeleter>;

} // namespace

std::optional<QStringList> FinderTagsAttribute::read(const QString &path) const
{
    if (path.isEmpty())
        return std::nullopt;
    const ExtendedAttributes::Value value = m_attributes.get(path, tagsAttribute);
    // ENODATA means the attribute is absent, which is a known empty list rather than an error.
    if (value.error == ENODATA)
        return QStringList();
    if (value.error != 0)
        return std::nullopt;
    if (value.bytes.isEmpty())
        return QStringList();
    return decode(value.bytes).value_or(QStringList());
}

int FinderTagsAttribute::writeEncoded(const QString &directory, const QByteArray &encoded) const
{
    return m_attributes.set(directory, tagsAttribute, encoded);
}

int FinderTagsAttribute::remove(const QString &directory) const
{
    return m_attributes.remove(directory, tagsAttribute);
}

int FinderTagsAttribute::writeNames(const QString &directory, const QStringList &entries) const
{
    QStringList names;
    // Each entry keeps only its name, and empty names are dropped: "Red\n6" and "\n2" give just
    // "Red".
    for (const QString &entry : entries) {
        const QString name = entryName(entry);
        if (!name.isEmpty())
            names.append(name);
    }
    if (names.isEmpty()) {
        const int error = m_attributes.remove(directory, namesAttribute);
        // Removing a mirror that is not there counts as success, so ENODATA becomes 0.
        return error == ENODATA ? 0 : error;
    }
    // For example, the names Red and Work are stored as the UTF-8 bytes "Red,Work".
    return m_attributes.set(directory, namesAttribute, names.join(QLatin1Char(',')).toUtf8());
}

std::optional<QByteArray> FinderTagsAttribute::encode(const QStringList &entries)
{
    PlistPtr array(plist_new_array());
    if (!array)
        return std::nullopt;
    for (const QString &entry : entries) {
        // libplist takes C strings: an embedded NUL would silently cut the entry short.
        if (entry.contains(QChar(0)))
            return std::nullopt;
        plist_t item = plist_new_string(entry.toUtf8().constData());
        if (!item)
            return std::nullopt;
        // The array takes ownership of each appended item, so freeing the array frees them all.
        plist_array_append_item(array.get(), item);
    }
    char *data = nullptr;
    uint32_t length = 0;
    // plist_to_bin leaves data null on failure. The buffer it allocates is copied into the
    // QByteArray and then released with plist_to_bin_free.
    plist_to_bin(array.get(), &data, &length);
    if (!data)
        return std::nullopt;
    QByteArray bytes(data, length);
    plist_to_bin_free(data);
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

std::optional<QStringList> FinderTagsAttribute::decode(const QByteArray &bytes)
{
    // Oversized values are rejected before parsing, which bounds the work libplist does.
    if (bytes.isEmpty() || bytes.size() > ExtendedAttributes::maxValueSize)
        return std::nullopt;
    plist_t raw = nullptr;
    plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &raw);
    // The tree is owned at once, so it is freed on every return below.
    PlistPtr root(raw);
    if (!root || plist_get_node_type(root.get()) != PLIST_ARRAY)
        return std::nullopt;
    QStringList entries;
    const uint32_t count = plist_array_get_size(root.get());
    entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        plist_t item = plist_array_get_item(root.get(), i);
        // A single non-string item makes the whole list unreadable instead of being skipped.
        if (!item || plist_get_node_type(item) != PLIST_STRING)
            return std::nullopt;
        uint64_t length = 0;
        const char *text = plist_get_string_ptr(item, &length);
        if (!text)
            return std::nullopt;
        // The length libplist reports is used, so the text is not cut at a NUL.
        entries.append(QString::fromUtf8(text, static_cast<qsizetype>(length)));
    }
    return entries;
}

QString FinderTagsAttribute::entryName(const QString &entry)
{
    // For "Red\n6" this gives "Red".
    const qsizetype lineFeed = entry.indexOf(QLatin1Char('\n'));
    return lineFeed < 0 ? entry : entry.left(lineFeed);
}
