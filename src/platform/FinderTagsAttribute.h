#pragma once

#include "platform/ExtendedAttributes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The Finder tag list of a folder, stored as on the Mac so drives carry it between machines.
//
// The list is an ordered array of strings (entries: a name, optionally a line feed and a colour
// label number) kept as a binary property list in the attribute
// "user.com.apple.metadata:_kMDItemUserTags" (Linux puts user attributes under "user.").
// The names alone are mirrored, comma-separated, into "user.xdg.tags", which Linux file managers
// show.
//
// Reading distinguishes "no tags" from "cannot tell": a missing attribute (ENODATA) or an empty
// value is a known empty list, while a file system without user attributes, a refused access,
// a missing folder or any other error reads as unknown (nullopt), so callers never take an
// unreadable folder for one whose tags were removed. A value that is no property list, or whose
// root is not an array of strings, reads as a known empty list (the next write replaces it).
// Writes go only to real directories (see ExtendedAttributes). Thread-safe when the backend is.
class FinderTagsAttribute
{
  public:
    static inline const QByteArray tagsAttribute =
        QByteArrayLiteral("user.com.apple.metadata:_kMDItemUserTags");
    static inline const QByteArray namesAttribute = QByteArrayLiteral("user.xdg.tags");

    explicit FinderTagsAttribute(ExtendedAttributes &attributes = ExtendedAttributes::system())
        : m_attributes(attributes)
    {
    }

    // The entries, or nullopt when they cannot be read.
    std::optional<QStringList> read(const QString &path) const;

    // Sets the tag attribute to already encoded bytes; errno or 0.
    int writeEncoded(const QString &directory, const QByteArray &encoded) const;
    // Removes the tag attribute; errno or 0 (ENODATA when there was none).
    int remove(const QString &directory) const;
    // Mirrors the entries' names into "user.xdg.tags"; removes it when no name is left.
    int writeNames(const QString &directory, const QStringList &entries) const;

    // A binary property list (version 1.0) of the entries; nullopt when an entry cannot be
    // stored (it holds a NUL character).
    static std::optional<QByteArray> encode(const QStringList &entries);
    // The entries of a property list of any format libplist reads; nullopt when the bytes are
    // no property list or the root is not an array of strings.
    static std::optional<QStringList> decode(const QByteArray &bytes);
    // The text before the first line feed (the whole entry without one).
    static QString entryName(const QString &entry);

  private:
    ExtendedAttributes &m_attributes;
};
