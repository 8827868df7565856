/*
 * Checks that an ExportError built as a failure reports its message unchanged from both
 * description calls, while a cancellation reports fixed text.
 */
#include "viewer/ViewerViewModel.h"

#include <gtest/gtest.h>

namespace export_error_test
{

TEST(ExportError, DescribesItselfWithoutPrefix)
{
    using E = ViewerViewModel::ExportError;
    EXPECT_EQ(E::exportFailed("No video segments to export.").errorDescription(),
              "No video segments to export.");
    EXPECT_EQ(E::exportFailed("Writer failed before slice 0").localizedDescription(),
              "Writer failed before slice 0");
    EXPECT_EQ(E::cancelled().errorDescription(), "Export was cancelled.");
    // Only the cancelled kind answers isCancelled; a failure with any message does not.
    EXPECT_TRUE(E::cancelled().isCancelled());
    EXPECT_FALSE(E::exportFailed("x").isCancelled());
}

} // namespace export_error_test
