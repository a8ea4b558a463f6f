#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <string>

#include "platform/testing/ScratchFolder.h"

namespace demo::testing {

// A folder of the running test's own below the build's scratch folder, with the QString paths
// the forms and routines take. The label tells apart the folders of one test.
class ScratchDir {
public:
    explicit ScratchDir(const char* label) : folder_(nameFor(label)) {}
    QString path() const { return QString::fromStdString(folder_.folder().string()); }
    QString filePath(const QString& relative) const { return QDir(path()).filePath(relative); }

private:
    static std::string nameFor(const char* label) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name =
            test ? std::string(test->test_suite_name()) + "." + test->name() : "suite";
        return name + "." + label;
    }
    platform::testing::ScratchFolder folder_;
};

}  // namespace demo::testing
