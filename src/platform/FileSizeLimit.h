#pragma once

// A process that writes past its file-size limit (RLIMIT_FSIZE, `ulimit -f`) is sent SIGXFSZ,
// whose default action ends it at once and without a word. Every program of the project (the
// application and each tool) ignores that signal from the start of main(): the write that would
// pass the limit then fails with EFBIG, and the program tells the user as it tells of a full
// disk (the save or export fails with the system's reason; temporary files are removed).
namespace filesizelimit
{

// Ignores SIGXFSZ for the whole process (and the programs it starts, which inherit it).
// Call first thing in main().
void failWritesInsteadOfEnding();

} // namespace filesizelimit
