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
    // Its type information: the properties Number, Description and Source.
    const ClassInfo& classInfo() const override;

    // Takes the number, description and source of the error.
    void set(const Error& error);
    // Back to no error: number 0, empty texts.
    void clear();

    // The failure's number (the property Number); 0 when there is none.
    std::int32_t number() const { return number_; }
    // Its description (Description).
    std::u16string description() const { return description_; }
    // What raised it (Source).
    std::u16string source() const { return source_; }
    // Sets Number.
    void setNumber(std::int32_t v) { number_ = v; }
    // Sets Description.
    void setDescription(const std::u16string& v) { description_ = v; }
    // Sets Source.
    void setSource(const std::u16string& v) { source_ = v; }

private:
    std::int32_t number_ = 0;
    std::u16string description_, source_;
};

}  // namespace platform
