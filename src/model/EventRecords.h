#pragma once

#include <QString>

class EventSidecarStore;
class UserDefaults;

// The records the program keeps for one event under its folder's path: its custom name, tags,
// note, segments, In and Out, blur tracks and grade, in the user defaults and the event's
// sidecar. The one list of them, for the library's moves and removals of an event.
namespace eventrecords
{
// Every record of the event at `from` now belongs to the event at `to` (a renamed or relinked
// folder); the sidecar store's cache of the folder follows too.
void move(UserDefaults &defaults, EventSidecarStore &sidecar, const QString &from, const QString &to);
// Forgets every record of the event at `folder`.
void remove(UserDefaults &defaults, EventSidecarStore &sidecar, const QString &folder);
} // namespace eventrecords
