#include "transfer/ClassTable.h"

#include "transfer/FileIN.h"
#include "transfer/FileOUT.h"

namespace skiffline {
namespace {

using platform::createInstanceOf;

// clang-format off
// One line per class: identifier, class id, description, create function.
constexpr platform::ClassEntry kClasses[] = {
    {"Skiffline.FileIN",  "3b7c9e12-5d4a-4f08-b6e1-2a9f0c4d7201", "Receives one file over one TCP connection", &createInstanceOf<FileIN>},
    {"Skiffline.FileOUT", "3b7c9e12-5d4a-4f08-b6e1-2a9f0c4d7202", "Sends one file over one TCP connection", &createInstanceOf<FileOUT>},
};
// clang-format on

}  // namespace

std::span<const platform::ClassEntry> classTable() {
    return kClasses;
}

}  // namespace skiffline
