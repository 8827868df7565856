/*
 * Checks FolderAccess's process-wide count of open accesses. Each Guard adds one until it is
 * destroyed, even when nested on the same path, and each start adds one that stop removes.
 */
#include "platform/FolderAccess.h"

#include <gtest/gtest.h>

namespace folder_access_test
{

TEST(FolderAccess, GuardsBalanceTheProcessWideCount)
{
    const int before = FolderAccess::openCount();
    {
        FolderAccess::Guard outer(QStringLiteral("/tmp/a"));
        EXPECT_TRUE(outer.started());
        FolderAccess::Guard inner(QStringLiteral("/tmp/a"));
        EXPECT_EQ(FolderAccess::openCount(), before + 2);
    }
    EXPECT_EQ(FolderAccess::openCount(), before);

    EXPECT_TRUE(FolderAccess::start(QStringLiteral("/tmp/b")));
    EXPECT_EQ(FolderAccess::openCount(), before + 1);
    FolderAccess::stop(QStringLiteral("/tmp/b"));
    EXPECT_EQ(FolderAccess::openCount(), before);
}

} // namespace folder_access_test
