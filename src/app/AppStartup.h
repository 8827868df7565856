#pragma once

// The steps every start of the application takes around making its QApplication, in one place
// for the program and for the tools that measure its start.
namespace appstartup
{
// Before the QApplication exists: settings of the process itself (the time zone read once,
// SIGXFSZ ignored: FileSizeLimit.h).
void prepareProcess();
// Right after: the program's identity, version, desktop entry, window icon and the overlay
// fonts (read from disk here, once), and selected rows' text kept readable (SelectionInk). GUI
// thread.
void prepareApplication();
} // namespace appstartup
