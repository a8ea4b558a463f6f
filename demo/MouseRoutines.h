#pragma once

namespace demo {

enum class MouseButton { Left, Right };

// True while the logical button is held down. The windowing system already maps a user's
// swapped buttons to logical ones, so the logical left button is the primary button either way.
bool IsMouseButtonDown(MouseButton button);

// Shows the busy pointer for as long as it lives, and the normal one again however the work ends.
class BusyPointer final {
public:
    BusyPointer();
    ~BusyPointer();
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;
};

}  // namespace demo
