#pragma once

#include <cstdint>

class QButtonGroup;

namespace demo {

// The group's id (the index the form gave the button) of the first chosen button, in the order
// the buttons joined the group; -1 when none is chosen.
std::int16_t SelectedOptionIndex(const QButtonGroup& group);

}  // namespace demo
