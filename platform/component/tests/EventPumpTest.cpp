#include <gtest/gtest.h>

#include "platform/component/EventPump.h"

namespace platform {
namespace {

TEST(EventPump, OnePumpPerThreadThatCanBePutBack) {
    pumpEvents();  // none installed: nothing happens
    EXPECT_FALSE(hasEventPump());
    int first = 0, second = 0;
    EXPECT_FALSE(setEventPump([&] { ++first; }));
    EXPECT_TRUE(hasEventPump());
    pumpEvents();
    auto previous = setEventPump([&] { ++second; });
    pumpEvents();
    setEventPump(std::move(previous));
    pumpEvents();
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);
    // A pump may take itself away while it runs.
    setEventPump([&] {
        ++second;
        setEventPump(nullptr);
    });
    pumpEvents();
    pumpEvents();
    EXPECT_EQ(second, 2);
    EXPECT_FALSE(hasEventPump());
}

}  // namespace
}  // namespace platform
