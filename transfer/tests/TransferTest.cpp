#include <gtest/gtest.h>

#include "transfer/Transfer.h"

namespace skiffline {
namespace {

TEST(Word, Placeholder) { EXPECT_EQ(Word(u"a", 1, u"x"), u"a"); }

}  // namespace
}  // namespace skiffline
