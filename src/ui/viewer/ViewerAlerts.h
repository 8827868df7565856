#pragma once

#include <QString>

// Texts of the viewer's alerts.
namespace vieweralerts
{

inline const char *kDeleteFromDiskTitle = "Delete from Disk";

// The confirmation names the event that goes to the Trash (its display name, quoted).
inline QString deleteFromDiskMessage(const QString &displayName)
{
    return QStringLiteral("\u201C%1\u201D will be moved to the Trash.").arg(displayName);
}

} // namespace vieweralerts
