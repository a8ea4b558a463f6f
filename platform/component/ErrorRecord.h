#pragma once

#include <cstdint>
#include <string>

#include "platform/component/Dispatch.h"
#include "platform/component/Error.h"
#include "platform/component/Export.h"

namespace platform {

// The current-error record a caller hands to an error-report component: number, description
// and source of the failure being handled. The component reads it when asked for a report.
class PLATFORM_EXPORT ErrorRecord final : public Dispatch {
public:
    const ClassInfo& classInfo() const override;

    void set(const Error& error);
    void clear();

    std::int32_t number() const { return number_; }
    std::u16string description() const { return description_; }
    std::u16string source() const { return source_; }
    void setNumber(std::int32_t v) { number_ = v; }
    void setDescription(const std::u16string& v) { description_ = v; }
    void setSource(const std::u16string& v) { source_ = v; }

private:
    std::int32_t number_ = 0;
    std::u16string description_, source_;
};

}  // namespace platform
