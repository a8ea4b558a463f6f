#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/component/BooleanArg.h"
#include "platform/component/Dispatch.h"
#include "platform/component/TypeInfo.h"
#include "platform/component/Variant.h"
#include "platform/component/VariantTraits.h"

// Each published class declares its type information once, next to its code, with a builder
// that binds every entry to the C++ member serving it. Parameter types come from the member's
// signature; names, optionality and by-value passing are stated in the declaration.

namespace platform {

// The dispatch identifier of a class's first method; the others follow in declaration order.
inline constexpr DispId kFirstMethodId = 0x60030001;
// The dispatch identifier of a class's first property.
inline constexpr DispId kFirstPropertyId = 0x68030000;

// The declaration of one parameter: its name, and whether it is optional, passed by value or of a
// published enumeration. Its type comes from the member's signature.
struct Param {
    // A required by-reference parameter of that name.
    Param(const char* paramName) : name(paramName) {}
    // A required by-reference parameter of that name.
    Param(std::string paramName) : name(std::move(paramName)) {}
    // A caller may leave it out.
    Param& optional() {
        isOptional = true;
        return *this;
    }
    // Passed by value.
    Param& byValue() {
        isByRef = false;
        return *this;
    }
    // Declared as the named enumeration of the class.
    Param& ofEnum(std::string enumeration) {
        enumName = std::move(enumeration);
        return *this;
    }

    // The parameter's published name.
    std::string name;
    // Whether a caller may leave it out.
    bool isOptional = false;
    // Whether it is passed by reference.
    bool isByRef = true;
    // The enumeration it is declared as, or empty.
    std::string enumName;
};
// An optional by-reference parameter of that name.
inline Param optional(const char* name) {
    return Param(name).optional();
}

namespace detail {

template <class F>
struct Signature;
template <class C, class R, class... P>
struct Signature<R (C::*)(P...)> {
    using Class = C;
    using Result = R;
    using Params = std::tuple<P...>;
    static constexpr std::size_t kArity = sizeof...(P);
};
template <class C, class R, class... P>
struct Signature<R (C::*)(P...) const> : Signature<R (C::*)(P...)> {};

// How a variant argument reaches a parameter of C++ type P: the value inside the caller's
// variant for a non-const reference, a converted copy otherwise.
template <class P>
struct Arg {
    using Traits = VariantTraits<std::remove_cvref_t<P>>;
    static decltype(auto) get(Variant& v) {
        if constexpr (isWrittenBack<P>) {
            return Traits::ref(v);
        } else {
            return Traits::from(v);
        }
    }
};

template <auto M, class C, std::size_t... I>
Variant callMember(C& object, std::span<Variant* const> args, std::index_sequence<I...>) {
    using S = Signature<decltype(M)>;
    using Params = typename S::Params;
    if constexpr (std::is_void_v<typename S::Result>) {
        (object.*M)(Arg<std::tuple_element_t<I, Params>>::get(*args[I])...);
        return Variant();
    } else {
        return Variant((object.*M)(Arg<std::tuple_element_t<I, Params>>::get(*args[I])...));
    }
}

template <auto M>
Variant invokeMember(Dispatch& self, std::span<Variant* const> args) {
    using S = Signature<decltype(M)>;
    auto& object = static_cast<typename S::Class&>(self);
    return callMember<M>(object, args, std::make_index_sequence<S::kArity>{});
}

template <class Params, std::size_t... I>
std::vector<ParamInfo> describeParams(const std::vector<Param>& decls, std::index_sequence<I...>) {
    return {ParamInfo{
        decls[I].name,
        decls[I].enumName.empty() ? varTypeOf<std::tuple_element_t<I, Params>>() : VarType::Enum,
        decls[I].isOptional, decls[I].isByRef, decls[I].enumName}...};
}

}  // namespace detail

// Builds a class's type information, one line per member or event, each bound to the C++ member
// that serves it; build() gives the result. The builder checks each declared parameter count
// against the member's signature.
class ClassBuilder {
public:
    // The class of that library and name: "Ravelin", "clsTEA" is Ravelin.clsTEA.
    ClassBuilder(std::string library, std::string className) {
        info_.library = std::move(library);
        info_.className = std::move(className);
    }

    // Methods are numbered from 0x60030001 upward in declaration order unless given an id.
    template <auto M>
    ClassBuilder& method(std::string name, std::vector<Param> params = {}, DispId id = 0) {
        return add<M>(MemberKind::Method, std::move(name), std::move(params),
                      id ? id : kFirstMethodId + methods_++);
    }
    // Properties are numbered from 0x68030000 upward; the reading and writing members of one
    // property share its id. A write's last parameter is the value.
    template <auto M>
    ClassBuilder& propertyGet(std::string name, std::vector<Param> params = {}, DispId id = 0) {
        return add<M>(MemberKind::PropertyGet, name, std::move(params), id ? id : propertyId(name));
    }
    template <auto M>
    // A property's writing member.
    ClassBuilder& propertyPut(std::string name, std::vector<Param> params, DispId id = 0) {
        return add<M>(MemberKind::PropertyPut, name, std::move(params), id ? id : propertyId(name));
    }
    template <auto M>
    // A property's by-reference writing member (an object).
    ClassBuilder& propertyPutRef(std::string name, std::vector<Param> params, DispId id = 0) {
        return add<M>(MemberKind::PropertyPutRef, name, std::move(params),
                      id ? id : propertyId(name));
    }

    // An event of the source interface; Args is the C++ signature it is raised with. A non-const
    // reference is by reference (a handler's change reaches the raising side), anything else
    // by value.
    template <class... Args>
    ClassBuilder& event(std::string name, std::vector<Param> params, DispId id) {
        if (params.size() != sizeof...(Args)) {
            throw std::logic_error("type information of " + info_.className + "." + name +
                                   " does not match its event's arguments");
        }
        EventInfo e{id, std::move(name), {}};
        std::size_t i = 0;
        ((e.params.push_back(
              ParamInfo{params[i].name, varTypeOf<Args>(), false, isWrittenBack<Args>, {}}),
          ++i),
         ...);
        info_.events.push_back(std::move(e));
        return *this;
    }

    // An enumeration the class publishes.
    ClassBuilder& enumeration(EnumInfo e) {
        info_.enums.push_back(std::move(e));
        return *this;
    }

    // The type information built; the builder is spent.
    ClassInfo build() { return std::move(info_); }

private:
    template <auto M>
    ClassBuilder& add(MemberKind kind, std::string name, std::vector<Param> params, DispId id) {
        using S = detail::Signature<decltype(M)>;
        if (params.size() != S::kArity) {
            throw std::logic_error("type information of " + info_.className + "." + name +
                                   " does not match its member's parameters");
        }
        MemberInfo m;
        m.id = id;
        m.kind = kind;
        m.name = std::move(name);
        m.params = detail::describeParams<typename S::Params>(
            params, std::make_index_sequence<S::kArity>{});
        m.result = kind == MemberKind::Method || kind == MemberKind::PropertyGet
                       ? varTypeOf<typename S::Result>()
                       : VarType::Void;
        m.invoke = &detail::invokeMember<M>;
        info_.members.push_back(std::move(m));
        return *this;
    }

    DispId propertyId(const std::string& name) {
        for (const auto& m : info_.members) {
            if (m.name == name && m.kind != MemberKind::Method) return m.id;
        }
        return kFirstPropertyId + properties_++;
    }

    ClassInfo info_;
    DispId methods_ = 0;
    DispId properties_ = 0;
};

}  // namespace platform
