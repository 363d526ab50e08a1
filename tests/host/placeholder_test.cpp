/*
 * A negative pipe number keeps its sign behind the padding zero.
 */
#include <gtest/gtest.h>

#include "../../io/pipe_handles.h"

TEST(PipeName, Formats) { EXPECT_STREQ(quelvix::FormatPipeName(-1).text, "PIPE0-1"); }
