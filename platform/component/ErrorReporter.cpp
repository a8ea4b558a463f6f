#include "platform/component/ErrorReporter.h"

#include <filesystem>
#include <new>

#include "platform/component/Registry.h"
#include "platform/text/Unicode.h"

namespace platform {
namespace {

// What a caller that did not describe itself is reported as: the running program, by its file.
void describeRunningProgram(AppInfo& app) {
    std::error_code failed;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed) return;
    if (app.name().empty()) app.setName(text::fromUtf8(program.filename().string()));
    if (app.path().empty()) app.setPath(text::fromUtf8(program.parent_path().string()));
}

bool sameMember(Dispatch& component, std::string_view name, std::string_view other) {
    const ClassInfo& info = component.classInfo();
    const auto id = info.idOfName(name);
    return id && id == info.idOfName(other);
}

}  // namespace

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
        const bool isObject = value.type() == Variant::Type::Object;
        Variant args[] = {std::move(value)};
        c.invoke(property, isObject ? MemberKind::PropertyPutRef : MemberKind::PropertyPut, args);
        hasAppObject_ = hasAppObject_ || sameMember(c, property, "AppObject");
        hasErrObject_ = hasErrObject_ || sameMember(c, property, "ErrObject");
    });
}

// Each on its own: a component that refuses one still gets the other, and the report.
void ErrorReporter::handOverObjects(Dispatch& component) {
    const auto handOver = [&](bool& has, const char* property, ObjectRef object) {
        if (has) return;
        try {
            Variant args[] = {Variant(std::move(object))};
            component.invoke(property, MemberKind::PropertyPutRef, args);
            has = true;
        } catch (...) {
        }
    };
    handOver(hasErrObject_, "ErrObject", errorRecord_);
    if (!hasAppObject_) describeRunningProgram(*appInfo_);
    handOver(hasAppObject_, "AppObject", appInfo_);
}

void ErrorReporter::addToCallStack(std::u16string_view module, std::u16string_view procedure) {
    call([&](Dispatch& c) {
        Variant args[] = {std::u16string(module), std::u16string(procedure)};
        c.invoke("AddToCallStack", MemberKind::Method, args);
    });
}

void ErrorReporter::reportError(const Error& failure) {
    errorRecord_->set(failure);
    call([&](Dispatch& c) {
        handOverObjects(c);
        c.invoke("ReportError", MemberKind::Method, {});
    });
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
