/*
 * Sets SIGXFSZ to ignored, so passing the file-size limit fails the write instead of ending the
 * process.
 */
#include "platform/FileSizeLimit.h"

#include <csignal>

namespace filesizelimit
{

void failWritesInsteadOfEnding()
{
    struct sigaction ignore {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

} // namespace filesizelimit
