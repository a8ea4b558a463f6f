/*
 * Reads the held mouse buttons from Qt and ties a wait cursor to an object's lifetime.
 */
#include "demo/MouseRoutines.h"

#include <QApplication>
#include <QGuiApplication>

namespace demo {

bool IsMouseButtonDown(MouseButton button) {
    const Qt::MouseButton wanted = button == MouseButton::Left ? Qt::LeftButton : Qt::RightButton;
    return QGuiApplication::mouseButtons().testFlag(wanted);
}

BusyPointer::BusyPointer() {
    // Qt stacks override cursors, so nested BusyPointers keep the wait cursor until the outermost
    // one ends.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}
BusyPointer::~BusyPointer() {
    QApplication::restoreOverrideCursor();
}

}  // namespace demo
