/*
 * Publishes the four text fields of AppInfo as late-bound properties, so that Dispatch::invoke can
 * read and write them through the class's own getters and setters.
 */
#include "platform/component/AppInfo.h"

#include "platform/component/ClassBuilder.h"

namespace platform {

AppInfo::AppInfo(std::u16string name, std::u16string path, std::u16string version,
                 std::u16string title)
    : name_(std::move(name)),
      path_(std::move(path)),
      version_(std::move(version)),
      title_(std::move(title)) {}

const ClassInfo& AppInfo::classInfo() const {
    // Built on the first call and shared by all instances. A put finds the id its get was given
    // under the same name, so Name is 0x68030000, Path 0x68030001, Version 0x68030002 and Title
    // 0x68030003; reordering the pairs would renumber them for callers that bind by id.
    static const ClassInfo info = ClassBuilder("Platform", "AppInfo")
                                      .propertyGet<&AppInfo::name>("Name")
                                      .propertyPut<&AppInfo::setName>("Name", {"Value"})
                                      .propertyGet<&AppInfo::path>("Path")
                                      .propertyPut<&AppInfo::setPath>("Path", {"Value"})
                                      .propertyGet<&AppInfo::version>("Version")
                                      .propertyPut<&AppInfo::setVersion>("Version", {"Value"})
                                      .propertyGet<&AppInfo::title>("Title")
                                      .propertyPut<&AppInfo::setTitle>("Title", {"Value"})
                                      .build();
    return info;
}

}  // namespace platform
