#pragma once

#include <QDir>
#include <QString>

#include "platform/testing/ScratchFolder.h"

namespace demo::testing {

// The running test's scratch folder with the QString paths the forms and routines take.
class ScratchDir {
public:
    QString path() const { return QString::fromStdString(folder_.folder().string()); }
    QString filePath(const QString& relative) const { return QDir(path()).filePath(relative); }

private:
    platform::testing::ScratchFolder folder_;
};

}  // namespace demo::testing
