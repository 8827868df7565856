// The account token in the desktop's secret service: where none answers (a session without a
// desktop, ssh, CI), every call fails at once with a reason, and nothing is kept anywhere else.

#include "platform/crypt/AccountTokenVault.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

namespace account_token_vault_test
{

namespace
{

TEST(AccountTokenVault, withoutASecretServiceEveryCallFailsWithItsReason)
{
    // The session bus pointed at nothing, so no desktop's keyring is asked (or changed) by a test.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const bool hadBus = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vantorel-test-bus");
    struct Restore {
        QByteArray bus;
        bool hadBus;
        ~Restore()
        {
            if (hadBus)
                qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
            else
                qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    } restore{bus, hadBus};

    const QString service = QStringLiteral("http://127.0.0.1:1/vault-test");
    QString error;
    const std::optional<QString> recalled = AccountTokenVault::recall(service, &error);
    if (!recalled && error.isEmpty())
        GTEST_SKIP() << "a secret service answers in this process";
    EXPECT_FALSE(recalled.has_value());
    EXPECT_TRUE(error.startsWith(QStringLiteral("The desktop's keyring could not be asked for the token")))
        << error.toStdString();

    const QString token = QStringLiteral("vault-test-token-5f2c");
    EXPECT_FALSE(AccountTokenVault::remember(service, token, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("The desktop's keyring did not keep the token")))
        << error.toStdString();
    EXPECT_FALSE(error.contains(token));
    EXPECT_FALSE(AccountTokenVault::forget(service, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("The desktop's keyring could not remove the token")))
        << error.toStdString();

    // Nothing fell back to a file of the program's.
    QDirIterator it(qEnvironmentVariable("XDG_DATA_HOME"), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(token.toUtf8())) << file.fileName().toStdString();
    }
}

} // namespace

} // namespace account_token_vault_test
