#include <gtest/gtest.h>

TEST(Windows, Builds) {}
