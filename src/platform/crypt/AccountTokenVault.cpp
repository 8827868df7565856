/*
 * Stores, looks up and clears one account token per service address through libsecret's blocking
 * password calls. All three use the same static schema with a single "service" attribute,
 * normalized from the address by serviceAttribute(). Failures come back as GError, which
 * vaultReason() turns into a sentence for the optional error out-parameter and frees.
 */
#include "platform/crypt/AccountTokenVault.h"

// GLib's headers name a structure member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace
{

const SecretSchema *tokenSchema()
{
    // The attribute list ends with a null name. With no flags, lookups match the schema name as
    // well as the attribute.
    static const SecretSchema schema = {
        AccountTokenVault::kSchemaName,
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

// Surrounding space and every trailing slash are removed, so "  host/base//  " becomes
// "host/base". This lets both spellings find one entry.
QByteArray serviceAttribute(const QString &serviceBase)
{
    QString base = serviceBase.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base.toUtf8();
}

// Takes the error: its reason for the user, and frees it.
QString vaultReason(GError *error, const char *what)
{
    // Without an error, "The desktop's keyring did not keep the token" becomes that text plus ".";
    // with one, the GError message is added after ": ".
    QString reason = QString::fromLatin1(what);
    if (error) {
        reason += QStringLiteral(": ") + QString::fromUtf8(error->message);
        g_error_free(error);
    }
    return reason + QLatin1Char('.');
}

void setVaultError(QString *error, const QString &text)
{
    // A null pointer means the caller does not want the reason.
    if (error)
        *error = text;
}

} // namespace

bool AccountTokenVault::remember(const QString &serviceBase, const QString &token, QString *error)
{
    const QByteArray service = serviceAttribute(serviceBase);
    const QByteArray label =
        QStringLiteral("Vantorel Pro account token for %1").arg(QString::fromUtf8(service)).toUtf8();
    QByteArray secret = token.toUtf8();
    GError *failure = nullptr;
    // The attribute list is null-terminated. An item with the same schema and service is replaced,
    // not duplicated.
    const gboolean kept = secret_password_store_sync(tokenSchema(), SECRET_COLLECTION_DEFAULT,
                                                     label.constData(), secret.constData(), nullptr, &failure,
                                                     "service", service.constData(), nullptr);
    // Zeroes the UTF-8 copy of the token once the call has used it.
    secret.fill('\0');
    if (!kept) {
        setVaultError(error, vaultReason(failure, "The desktop's keyring did not keep the token"));
        return false;
    }
    return true;
}

std::optional<QString> AccountTokenVault::recall(const QString &serviceBase, QString *error)
{
    const QByteArray service = serviceAttribute(serviceBase);
    GError *failure = nullptr;
    gchar *secret = secret_password_lookup_sync(tokenSchema(), nullptr, &failure, "service",
                                                service.constData(), nullptr);
    // The error is checked before a null result, because null also means no entry is kept.
    if (failure) {
        secret_password_free(secret);
        setVaultError(error, vaultReason(failure, "The desktop's keyring could not be asked for the token"));
        return std::nullopt;
    }
    // Cleared so that nullopt with an empty error means no token is kept, not a failure.
    setVaultError(error, QString());
    if (!secret)
        return std::nullopt;
    QString token = QString::fromUtf8(secret);
    secret_password_free(secret); // wipes it
    return token;
}

bool AccountTokenVault::forget(const QString &serviceBase, QString *error)
{
    const QByteArray service = serviceAttribute(serviceBase);
    GError *failure = nullptr;
    // The return value (whether anything was removed) is ignored, so clearing a service with no
    // token still returns true.
    secret_password_clear_sync(tokenSchema(), nullptr, &failure, "service", service.constData(), nullptr);
    if (failure) {
        setVaultError(error, vaultReason(failure, "The desktop's keyring could not remove the token"));
        return false;
    }
    return true;
}
