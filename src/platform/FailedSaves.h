#pragma once

#include <QString>

#include <map>

// What a command-line tool says about saves that did not reach the disk before it exits: every
// file of the process-wide writer (OrderedFileWriter::shared()) whose last write failed, one
// line each on standard error ("TOOL: could not save PATH: REASON"), so that a script sees the
// failure and the tool exits non-zero. TOOL is the tool's build name, written as the tool was
// started (toolname::named).
namespace failedsaves
{

// Waits for every write submitted so far, prints the files whose last write failed and answers
// how many there were (0: everything submitted is on disk). Not on the GUI thread of a window.
int report(const char *tool);

// Entries of a settings file that were left out one by one (UserDefaults::unreadableEntries), one
// line per value on standard error ("TOOL: FILE: left out N entries of KEY that could not be read;
// the file keeps them as they are"). A warning: the rest of the file was read.
void reportUnreadableEntries(const char *tool, const QString &file, const std::map<QString, int> &entries);

} // namespace failedsaves
