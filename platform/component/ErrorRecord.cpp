/*
 * Holds the details of one failure as properties that hosts can read and write, filled from an
 * Error by set and emptied by clear.
 */
#include "platform/component/ErrorRecord.h"

#include "platform/component/ClassBuilder.h"

namespace platform {

// Replaces all three fields, so nothing of an earlier failure remains. The error's hint is not
// carried over.
void ErrorRecord::set(const Error& error) {
    number_ = error.number();
    description_ = error.description();
    source_ = error.source();
}

void ErrorRecord::clear() {
    number_ = 0;
    description_.clear();
    source_.clear();
}

const ClassInfo& ErrorRecord::classInfo() const {
    // Each get and put pair shares one id, numbered in the order declared here.
    static const ClassInfo info =
        ClassBuilder("Platform", "ErrorRecord")
            .propertyGet<&ErrorRecord::number>("Number")
            .propertyPut<&ErrorRecord::setNumber>("Number", {"Value"})
            .propertyGet<&ErrorRecord::description>("Description")
            .propertyPut<&ErrorRecord::setDescription>("Description", {"Value"})
            .propertyGet<&ErrorRecord::source>("Source")
            .propertyPut<&ErrorRecord::setSource>("Source", {"Value"})
            .build();
    return info;
}

}  // namespace platform
