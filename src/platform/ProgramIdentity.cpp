/*
 * Sets one application name, with no organization, in each executable so that QStandardPaths
 * resolves the same folders.
 */
#include "platform/ProgramIdentity.h"

#include <QCoreApplication>

namespace programidentity
{

QString applicationName()
{
    return QStringLiteral("Vantorel Pro");
}

void apply()
{
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(applicationName());
}

} // namespace programidentity
