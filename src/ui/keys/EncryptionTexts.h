#pragma once

#include <QString>
#include <QStringList>

namespace clipkeys
{
struct Outcome;
}
struct EventEncryption;

// The words of the screens about the cars' encrypted clips: the viewer's notice, the unlock
// dialog, the keys files and the decrypted copies. Pure functions.
namespace encryptiontexts
{

// ---- The viewer's notice ----
QString noticeTitle(); // "These clips were encrypted by the car (software 2026.20 or later)."
// What cannot be played and why: how many camera files have no key here, and how many keys held
// do not open their files.
QString noticeDetail(const EventEncryption &encryption);
// How to record new clips without encryption.
QString turnOffInCar();

// ---- The unlock dialog ----
QString unlockTitle();   // "Unlock Encrypted Clips"
QString unlockCommand(); // "Unlock Encrypted Clips…"
QString unlockIntro();
// What leaves the computer.
QString whatLeaves();
// How the owner gets a token.
QString howToGetToken();
QString rememberTitle(); // "Remember on this computer"
// What the chosen events need, once counted: `keys` keys missing for `files` camera files.
QString missingSummary(int events, int keys, int files);

// One fetch's end, as the dialog shows it.
struct FetchReport {
    bool success = false; // every key asked for arrived and opens its file
    QString title;
    QString detail; // may list files, one a line
};
FetchReport fetchReport(const clipkeys::Outcome &outcome);
// The token could not be kept (or forgotten) in the desktop's secret service.
QString vaultFailed(bool remembering, const QString &reason);

// ---- Keys files ----
QString importTitle(); // "Import Keys…"
QString exportTitle(); // "Export Keys…"
QString imported(int added, int alreadyHeld, int skipped);
QString exported(int keys, const QString &file);

// ---- Decrypted copies ----
QString saveCopiesTitle(); // "Save Decrypted Copies…"
QString savedCopies(int events, int files, const QString &destination);

// Lists files one a line by name, at most `limit` of them and a last line for the rest.
QString fileList(const QStringList &files, int limit = 8);

} // namespace encryptiontexts
