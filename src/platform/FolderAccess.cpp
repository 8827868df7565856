#include "platform/FolderAccess.h"

#include <atomic>

namespace
{
std::atomic<int> g_openFolderAccesses{0};
}

bool FolderAccess::start(const QString &)
{
    g_openFolderAccesses.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void FolderAccess::stop(const QString &)
{
    // Not clamped at zero: an unmatched stop shows up as a negative count in tests.
    g_openFolderAccesses.fetch_sub(1, std::memory_order_relaxed);
}

int FolderAccess::openCount()
{
    return g_openFolderAccesses.load(std::memory_order_relaxed);
}
