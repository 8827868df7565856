/*
 * Reads and writes event notes through the sidecar, with the "EventNotes" defaults dictionary only
 * as a fallback and migration source. Each call builds a fresh PerEventDictionary over the shared
 * defaults.
 */
#include "model/EventNotesStore.h"

#include "model/EventSidecarStore.h"
#include "model/PerEventDictionary.h"

namespace
{

PerEventDictionary notesDictionary(UserDefaults &defaults)
{
    return PerEventDictionary(defaults, QString::fromLatin1(EventNotesStore::defaultsKey),
                              PerEventDictionary::Kind::String);
}

} // namespace

QString EventNotesStore::notes(const QString &folder) const
{
    // A sidecar record holding a note wins. A record without one falls back to the defaults entry,
    // and having neither gives the empty text.
    if (const EventSidecar *record = m_sidecar.peek(folder); record && record->note)
        return *record->note;
    return notesDictionary(m_defaults).stringEntry(folder).value_or(QString());
}

void EventNotesStore::setNotes(const QString &text, const QString &folder)
{
    // The defaults entry goes only after saveNote returns true, so a refused save keeps the old
    // note readable.
    if (m_sidecar.saveNote(folder, text))
        notesDictionary(m_defaults).dropEntry(folder);
}

void EventNotesStore::removeNotes(const QString &folder)
{
    notesDictionary(m_defaults).removeFolderEntry(folder, [this](const QString &f) {
        m_sidecar.clearNote(f);
    });
}

void EventNotesStore::moveNotes(const QString &from, const QString &to)
{
    notesDictionary(m_defaults).moveFolderEntry(from, to, m_sidecar);
}
