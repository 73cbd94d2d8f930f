// PLACEHOLDER test so the suite links before the first real tests land.
#include <gtest/gtest.h>
TEST(Toolchain, Builds) { EXPECT_EQ(1 + 1, 2); }
