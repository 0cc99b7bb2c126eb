#include <gtest/gtest.h>

// Keeps the features test executable buildable while its tests are written.
TEST(FeaturesPlaceholder, Builds) { SUCCEED(); }
