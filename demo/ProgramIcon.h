#pragma once

#include <QIcon>
#include <QPixmap>

namespace demo {

// The program's picture: the window icon of every form and the about box's built-in icon.
QPixmap programPicture(int size);
QIcon programIcon();

}  // namespace demo
