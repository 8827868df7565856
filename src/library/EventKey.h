#pragma once

#include <QString>

// The key of every per-event record: the standardized path of the event folder (see
// paths::standardized). Paths the program built are nearly always standardized already, and
// the library computes keys for thousands of events per reload, so those are returned as they
// are without touching the file system. Pure; any thread.
QString eventKey(const QString &path);

// Already absolute, with no empty, "." or ".." component and no trailing slash.
bool isStandardizedPath(const QString &path);
