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
    AppInfo(std::u16string name, std::u16string path, std::u16string version, std::u16string title);

    const ClassInfo& classInfo() const override;

    std::u16string name() const { return name_; }
    std::u16string path() const { return path_; }
    std::u16string version() const { return version_; }
    std::u16string title() const { return title_; }
    void setName(const std::u16string& v) { name_ = v; }
    void setPath(const std::u16string& v) { path_ = v; }
    void setVersion(const std::u16string& v) { version_ = v; }
    void setTitle(const std::u16string& v) { title_ = v; }

private:
    std::u16string name_, path_, version_, title_;
};

}  // namespace platform
