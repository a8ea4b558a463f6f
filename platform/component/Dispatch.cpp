#include "platform/component/Dispatch.h"

#include <vector>

#include "platform/component/Error.h"

namespace platform {

Dispatch::~Dispatch() {
    if (liveObjects_) liveObjects_->fetch_sub(1);
}

void Dispatch::countIn(std::atomic<int>* liveObjects) {
    liveObjects_ = liveObjects;
    liveObjects_->fetch_add(1);
}

void* Dispatch::queryInterface(std::string_view interfaceName) {
    if (interfaceName == "IDispatch" || interfaceName == classInfo().defaultInterface()) {
        return this;
    }
    return nullptr;
}

Variant Dispatch::invoke(std::string_view name, MemberKind kind, std::span<Variant> args) {
    const MemberInfo* member = classInfo().findByName(name, kind);
    if (!member) throw Error::standard(errc::kNotSupported);
    return invoke(member->id, kind, args);
}

Variant Dispatch::invoke(DispId id, MemberKind kind, std::span<Variant> args) {
    const MemberInfo* member = classInfo().find(id, kind);
    if (!member) throw Error::standard(errc::kNotSupported);
    const auto& params = member->params;
    if (args.size() > params.size()) throw Error::standard(errc::kWrongArgumentCount);

    // Line the caller's arguments up with the declared parameters: a property write's value is
    // its last parameter, whatever number of the property's own arguments came before it.
    const bool isWrite = kind == MemberKind::PropertyPut || kind == MemberKind::PropertyPutRef;
    std::vector<Variant> omitted(params.size());
    std::vector<Variant*> lined(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        omitted[i] = Variant::missing();
        lined[i] = &omitted[i];
    }
    const std::size_t leading = isWrite && !args.empty() ? args.size() - 1 : args.size();
    for (std::size_t i = 0; i < leading; ++i) lined[i] = &args[i];
    if (isWrite && !args.empty()) lined.back() = &args.back();

    // A by-value parameter gets a copy, so nothing the member does reaches the caller.
    std::vector<Variant> copies(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (lined[i]->isMissing() && !params[i].optional) {
            throw Error::standard(errc::kArgumentNotOptional);
        }
        if (!params[i].byRef) {
            copies[i] = *lined[i];
            lined[i] = &copies[i];
        }
    }
    return member->invoke(*this, lined);
}

}  // namespace platform
