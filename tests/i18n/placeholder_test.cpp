#include <gtest/gtest.h>

// Replaced by the translation tests.
TEST(I18nPlaceholder, Builds) { SUCCEED(); }
