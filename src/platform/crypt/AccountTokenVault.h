#pragma once

#include <QString>

#include <optional>

// The owner's account token for the car maker's key service, kept in the desktop's secret service
// (GNOME Keyring, KWallet's or KeePassXC's Secret Service, through libsecret) when the owner asks
// the program to remember it, one token per service address. Nothing here writes a file: without
// a secret service (a session without a desktop, ssh, CI) every call fails with the reason and the
// caller keeps the token in memory only.
//
// Entries use the schema "pro.vantorel.VantorelPro.AccountToken" with the attribute "service"
// holding the service's base address (trailing slashes dropped).
//
// Every call blocks on D-Bus, and the desktop may ask the user to unlock the keyring first: call
// from a worker, never from the GUI thread. Thread-safe.
class AccountTokenVault
{
  public:
    static constexpr const char *kSchemaName = "pro.vantorel.VantorelPro.AccountToken";

    // Keeps the token for the service, replacing one kept before. False with the reason in
    // *error when the secret service did not keep it.
    static bool remember(const QString &serviceBase, const QString &token, QString *error = nullptr);
    // The token kept for the service. Nullopt with *error empty when none is kept; nullopt with
    // the reason in *error when the secret service cannot be asked.
    static std::optional<QString> recall(const QString &serviceBase, QString *error = nullptr);
    // Removes the token kept for the service (true also when none was kept). False with the
    // reason in *error when the secret service cannot be asked.
    static bool forget(const QString &serviceBase, QString *error = nullptr);
};
