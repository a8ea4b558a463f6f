#pragma once

#include <string>

#include "platform/component/Dispatch.h"
#include "platform/component/Export.h"

namespace platform {

// The application-information object a caller hands to an error-report component: the name,
// folder, version and title of the program or library reporting.
class PLATFORM_EXPORT AppInfo final : public Dispatch {
public:
    AppInfo() = default;
    // The program's name, folder, version and window title.
    AppInfo(std::u16string name, std::u16string path, std::u16string version, std::u16string title);

    // Its type information: the properties Name, Path, Version and Title.
    const ClassInfo& classInfo() const override;

    // The program's or library's name (the property Name).
    std::u16string name() const { return name_; }
    // The folder it runs from (Path).
    std::u16string path() const { return path_; }
    // Its version, "6.2.0" (Version).
    std::u16string version() const { return version_; }
    // Its window title (Title).
    std::u16string title() const { return title_; }
    // Sets Name.
    void setName(const std::u16string& v) { name_ = v; }
    // Sets Path.
    void setPath(const std::u16string& v) { path_ = v; }
    // Sets Version.
    void setVersion(const std::u16string& v) { version_ = v; }
    // Sets Title.
    void setTitle(const std::u16string& v) { title_ = v; }

private:
    std::u16string name_, path_, version_, title_;
};

}  // namespace platform
