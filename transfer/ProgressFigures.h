#pragma once

#include <cstdint>
#include <string>

// The figures a transfer reports as it goes: Transfered's percent and text, and BPS's count.
namespace skiffline {

// done / total x 100, rounded to the nearest integer with halves to even.
std::int32_t percentOf(std::uint64_t done, std::uint64_t total);

// "1.0 kb / 2.0 kb"
std::u16string progressText(std::uint64_t done, std::uint64_t total);

// BPS: the counter's value, at most the largest 32-bit count, and the counter starts again.
std::int32_t takeCount(std::uint64_t& counter);

}  // namespace skiffline
