#pragma once

#include <functional>

class QWidget;

namespace demo {

// Runs a step that may show a modal window and waits in it for a click: as soon as the window is
// up and active, handle sees it, and then it is closed unless handle has closed it. Returns
// whether a modal window appeared. For the screenshot tour and the tests, which have nobody to
// click.
bool withModal(const std::function<void()>& step, const std::function<void(QWidget&)>& handle = {});

}  // namespace demo
