#pragma once

// The component layer is a shared library of its own: every library and host of the suite
// links the one copy, so that objects, errors and registrations mean the same in all of them.
#define PLATFORM_EXPORT __attribute__((visibility("default")))

// The suite's headers are C++20 throughout; say so before anything deeper fails to compile.
static_assert(__cplusplus >= 202002L,
              "the Ravelin, Skiffline and Brevant headers need C++20: compile with -std=c++20 "
              "(pkg-config --cflags gives it)");
