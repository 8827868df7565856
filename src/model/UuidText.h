#pragma once

#include <QString>
#include <QUuid>

#include <optional>

// The text form of identifiers in stored records: 8-4-4-4-12 hexadecimal digits, written upper
// case. Reading accepts either case but nothing else (no braces, no surrounding spaces), so a
// stored identifier always reads back as the same value. Pure functions; safe on any thread.
namespace uuidtext
{

QString format(const QUuid &uuid);
std::optional<QUuid> parse(const QString &text);

} // namespace uuidtext
