#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform::text {

// Which candidate a misspelled word most likely meant, for "did you mean ...?": the nearest by
// edits (insert, delete, replace, swap two neighbours), ignoring case, and only when it is near
// enough to be a slip of the keyboard rather than another word. Ties go to the first.
std::optional<std::size_t> nearest(std::string_view word, std::span<const std::string> candidates);

// "; did you mean X?" for the nearest candidate, or nothing.
std::string didYouMean(std::string_view word, std::span<const std::string> candidates);

}  // namespace platform::text
