#include <gtest/gtest.h>

// Keeps the store test executable buildable while its tests are written.
TEST(StorePlaceholder, Builds) { SUCCEED(); }
