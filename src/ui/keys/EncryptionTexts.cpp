/*
 * Builds the user-facing wording for the encryption windows. Some functions return fixed titles
 * and explanations. Others assemble sentences from counts in an EventEncryption, a
 * clipkeys::Outcome, or import and copy results. count() picks the singular or plural phrase, and
 * fileList() cuts paths down to file names and caps the list. Every function depends only on its
 * arguments.
 */
#include "ui/keys/EncryptionTexts.h"

#include "library/EventEncryption.h"
#include "platform/crypt/ClipKeyFetch.h"

#include <QFileInfo>

namespace encryptiontexts
{

namespace
{
// count(1, "key", "keys") gives "1 key" and count(3, …) gives "3 keys". Zero and negative numbers
// take the plural.
QString count(int n, const char *one, const char *many)
{
    return n == 1 ? QStringLiteral("1 %1").arg(QString::fromUtf8(one))
                  : QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(many));
}
} // namespace

QString noticeTitle()
{
    return QStringLiteral("These clips were encrypted by the car (software 2026.20 or later).");
}

QString noticeDetail(const EventEncryption &e)
{
    QStringList lines;
    // When every camera file is locked, the short sentence is used. With 2 of 6 locked: "The keys
    // of 2 of the event's 6 camera files are not on this computer yet."
    if (e.locked > 0)
        lines << (e.locked == e.cameraFiles
                      ? QStringLiteral("Their keys are not on this computer yet.")
                      : QStringLiteral(
                            "The keys of %1 of the event's %2 camera files are not on this computer yet.")
                            .arg(e.locked)
                            .arg(e.cameraFiles));
    if (e.wrongKey > 0)
        lines << QStringLiteral("The keys held for %1 do not open them.")
                     .arg(count(e.wrongKey, "camera file", "camera files"));
    lines << QStringLiteral(
        "Unlock them with your Tesla account, or import a keys file. Nothing is decrypted "
        "to disk; once unlocked, the clips play here like any others.");
    // Joined with spaces into one paragraph for the notice's wrapping label.
    return lines.join(u' ');
}

QString turnOffInCar()
{
    return QStringLiteral("To record new clips without encryption, turn off Controls > Safety > Encrypt "
                          "Dashcam Recordings in the car.");
}

QString unlockTitle()
{
    return QStringLiteral("Unlock Encrypted Clips");
}

QString unlockCommand()
{
    return QStringLiteral("Unlock Encrypted Clips…");
}

QString unlockIntro()
{
    return QStringLiteral(
        "Each clip's key is sealed by the car; only the car maker's key service opens it, for "
        "the car's owner. Sign in with your Tesla account's token and the keys of these "
        "clips are fetched and kept on this computer.");
}

QString whatLeaves()
{
    return QStringLiteral(
        "What leaves this computer: the file identifiers and wrapped keys, to the car maker's "
        "key service; never footage.");
}

QString howToGetToken()
{
    return QStringLiteral(
        "To get a token, sign in at dashcam.tesla.com in your browser, open its developer "
        "tools, and copy the text after “Bearer ” from the Authorization header of a request "
        "the page makes. Tokens expire: when one is refused, sign in again and copy a new "
        "one.");
}

QString rememberTitle()
{
    return QStringLiteral("Remember on this computer");
}

QString missingSummary(int events, int keys, int files)
{
    // Zero keys returns this sentence whatever the event and file counts are.
    if (keys == 0)
        return QStringLiteral("Every key of these clips is on this computer already.");
    // For 2 events, 5 keys and 5 files: "5 keys are missing for 5 camera files of 2 events."
    return QStringLiteral("%1 missing for %2 of %3.")
        .arg(count(keys, "key is", "keys are"), count(files, "camera file", "camera files"),
             count(events, "event", "events"));
}

FetchReport fetchReport(const clipkeys::Outcome &o)
{
    using S = clipkeys::Outcome::Status;
    FetchReport r;
    QStringList parts;
    // Built up front but used only for statuses other than done (see below). With 3 received: "3
    // keys received before that are kept."
    const QString kept = o.received > 0
                             ? QStringLiteral("%1 received before that %2 kept.")
                                   .arg(count(o.received, "key", "keys"),
                                        o.received == 1 ? QStringLiteral("is") : QStringLiteral("are"))
                             : QString();
    switch (o.status) {
    case S::done:
        // Success is set only here: done with no item errors and no keys that fail to open.
        if (o.itemErrors.isEmpty() && o.keysThatDoNotOpen.isEmpty()) {
            r.success = true;
            // A successful run with none received means every key was already held.
            r.title = o.received > 0 ? QStringLiteral("Unlocked. The clips play now.")
                                     : QStringLiteral("Every key was on this computer already.");
            if (o.received > 0)
                parts << QStringLiteral("%1 kept on this computer; they work offline from now on.")
                             .arg(count(o.received, "key", "keys"));
        } else {
            r.title = o.received > 0 ? QStringLiteral("Some clips are still locked.")
                                     : QStringLiteral("No clip could be unlocked.");
            if (o.received > 0)
                parts << QStringLiteral("%1 kept on this computer.").arg(count(o.received, "key", "keys"));
        }
        break;
    case S::tokenRefused:
        r.title = QStringLiteral("The key service refused the token.");
        break;
    case S::networkFailed:
        r.title = QStringLiteral("The keys could not be fetched.");
        break;
    case S::cancelled:
        r.title = QStringLiteral("Stopped.");
        // A cancel after some keys arrived gets the "kept" sentence further down instead.
        if (o.received == 0)
            parts << QStringLiteral("No key had arrived yet.");
        break;
    case S::badAddress:
        r.title = QStringLiteral("The key service's address cannot be used.");
        break;
    case S::storeFailed:
        r.title = QStringLiteral("The keys could not be kept on this computer.");
        break;
    }
    // The service's message is added only for failure statuses; done and cancelled have their own
    // wording.
    if (!o.message.isEmpty() && o.status != S::done && o.status != S::cancelled)
        parts << o.message;
    if (o.status != S::done && !kept.isEmpty())
        parts << kept;
    // Item errors and keys that do not open are listed whatever the status, each as a count
    // followed by the file list.
    if (!o.itemErrors.isEmpty())
        parts << QStringLiteral("The key service gave no key for %1:\n%2")
                     .arg(count(int(o.itemErrors.size()), "file", "files"), fileList(o.itemErrors));
    if (!o.keysThatDoNotOpen.isEmpty())
        parts << QStringLiteral("The keys received for %1 do not open them, so they were not kept:\n%2")
                     .arg(count(int(o.keysThatDoNotOpen.size()), "file", "files"),
                          fileList(o.keysThatDoNotOpen));
    // Joined with newlines, unlike noticeDetail's spaces, because the file lists run over several
    // lines.
    r.detail = parts.join(u'\n');
    return r;
}

QString vaultFailed(bool remembering, const QString &reason)
{
    // When remembering fails, the token is still held in memory until the program quits. When
    // forgetting fails, the earlier one may remain stored.
    return remembering
               ? QStringLiteral("The token could not be remembered on this computer (%1); it is kept "
                                "until Vantorel Pro quits.")
                     .arg(reason)
               : QStringLiteral("The token remembered before could not be forgotten (%1).").arg(reason);
}

QString importTitle()
{
    return QStringLiteral("Import Keys…");
}

QString exportTitle()
{
    return QStringLiteral("Export Keys…");
}

QString imported(int added, int alreadyHeld, int skipped)
{
    QStringList parts;
    // With added 2, alreadyHeld 3 and skipped 1: "2 keys added to this computer. 3 keys were held
    // already. 1 entry of the file was not a key and was left out." With none added, the held
    // count is left out, since "No new key" already says it.
    parts << (added > 0 ? QStringLiteral("%1 added to this computer.").arg(count(added, "key", "keys"))
                        : QStringLiteral("No new key: this computer holds every key of the file already."));
    if (alreadyHeld > 0 && added > 0)
        parts << QStringLiteral("%1 held already.").arg(count(alreadyHeld, "key was", "keys were"));
    if (skipped > 0)
        parts
            << (skipped == 1
                    ? QStringLiteral("1 entry of the file was not a key and was left out.")
                    : QStringLiteral("%1 entries of the file were not keys and were left out.").arg(skipped));
    return parts.join(u' ');
}

QString exported(int keys, const QString &file)
{
    return QStringLiteral("%1 written to “%2”. Keep the file private: whoever has it can play these clips.")
        .arg(count(keys, "key", "keys"), file);
}

QString saveCopiesTitle()
{
    return QStringLiteral("Save Decrypted Copies…");
}

QString savedCopies(int events, int files, const QString &destination)
{
    return QStringLiteral("Plain copies of %1 (%2) are in “%3”.")
        .arg(count(events, "event", "events"), count(files, "file", "files"), destination);
}

QString fileList(const QStringList &files, int limit)
{
    QStringList lines;
    // At most `limit` entries are listed.
    for (qsizetype i = 0; i < files.size() && i < limit; ++i) {
        const QString &entry = files[i];
        // "PATH: what the service said" or a path: the file's name is what the user knows.
        const qsizetype colon = entry.indexOf(QLatin1String(": "));
        const QString path = colon > 0 ? entry.left(colon) : entry;
        const QString rest = colon > 0 ? entry.mid(colon) : QString();
        lines << QFileInfo(path).fileName() + rest;
    }
    // With 12 files and a limit of 10, the 10 names are followed by "and 2 more".
    if (files.size() > limit)
        lines << QStringLiteral("and %1 more").arg(files.size() - limit);
    return lines.join(u'\n');
}

} // namespace encryptiontexts
