/*
 * Changes the calling thread's own niceness on Linux by passing its thread id to PRIO_PROCESS, so
 * the other threads keep theirs.
 */
#include "platform/ThreadPriority.h"

#include <QtGlobal>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace threadpriority
{

void lowerCurrentThread(int by)
{
#ifdef Q_OS_LINUX
    const id_t self = id_t(syscall(SYS_gettid));
    // getpriority can legitimately answer -1, so only errno tells a failure apart.
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, self);
    if (errno == 0)
        (void)setpriority(PRIO_PROCESS, self, std::min(19, now + by));
#else
    (void)by;
#endif
}

int currentNiceness()
{
#ifdef Q_OS_LINUX
    return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
#else
    return 0;
#endif
}

} // namespace threadpriority
