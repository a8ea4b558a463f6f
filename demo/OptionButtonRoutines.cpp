/*
 * Scans a button group for its checked button and returns that button's id as a 16-bit number.
 */
#include "demo/OptionButtonRoutines.h"

#include <QAbstractButton>
#include <QButtonGroup>

namespace demo {

std::int16_t SelectedOptionIndex(const QButtonGroup& group) {
    for (QAbstractButton* button : group.buttons()) {
        if (button->isChecked()) return static_cast<std::int16_t>(group.id(button));
    }
    return -1;
}

}  // namespace demo
