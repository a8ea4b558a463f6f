/*
 * Forwards property writes, call-stack entries and report requests to a late-bound component
 * created on demand. They all go through call(), which creates the component when needed and
 * swallows what it throws. currentFailure() turns an exception into the Error that reportError()
 * stores in the record before it asks for the report.
 */
#include "platform/component/ErrorReporter.h"

#include <new>

#include "platform/component/Registry.h"
#include "platform/text/Unicode.h"

namespace platform {

ErrorReporter::ErrorReporter(std::string progId) : progId_(std::move(progId)) {}

bool ErrorReporter::available() {
    if (component_) return true;
    try {
        component_ = createObject(progId_);
    } catch (...) {
        component_ = nullptr;
    }
    return component_ != nullptr;
}

template <class F>
void ErrorReporter::call(F&& f) noexcept {
    if (!available()) return;
    try {
        f(*component_);
    } catch (...) {
        // The component's own troubles never replace the failure being reported.
    }
}

void ErrorReporter::put(std::string_view property, Variant value) {
    call([&](Dispatch& c) {
        // Read before the value is moved into args, since a moved-from Variant need not keep its
        // type.
        const bool isObject = value.type() == Variant::Type::Object;
        Variant args[] = {std::move(value)};
        c.invoke(property, isObject ? MemberKind::PropertyPutRef : MemberKind::PropertyPut, args);
    });
}

void ErrorReporter::addToCallStack(std::u16string_view module, std::u16string_view procedure) {
    call([&](Dispatch& c) {
        Variant args[] = {std::u16string(module), std::u16string(procedure)};
        c.invoke("AddToCallStack", MemberKind::Method, args);
    });
}

void ErrorReporter::reportError(const Error& failure) {
    // Filled before the call because ReportError gets no arguments: the component finds the
    // failure in the record. This happens even when no component can be created.
    errorRecord_->set(failure);
    call([&](Dispatch& c) { c.invoke("ReportError", MemberKind::Method, {}); });
}

Error currentFailure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Error& e) {
        return e;
    } catch (const std::bad_alloc&) {
        return Error::standard(errc::kOutOfMemory);
    } catch (const std::exception& e) {
        return Error(errc::kInvalidCall, text::fromUtf8(e.what()));
    } catch (...) {
        return Error::standard(errc::kInvalidCall);
    }
}

}  // namespace platform
