#pragma once

// A test double for the error-report component: accepts every member callers use, keeps what it
// is given and records each report with the locations and the error record at that moment.
// Register it in process under the component's identifier with install().

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/component/ClassBuilder.h"
#include "platform/component/Dispatch.h"
#include "platform/component/Registry.h"

namespace platform::testing {

class RecordingErrorReport final : public Dispatch {
public:
    struct Location {
        std::u16string module;
        std::u16string procedure;
        friend bool operator==(const Location&, const Location&) = default;
    };
    struct Report {
        std::vector<Location> callStack;
        std::int32_t number = 0;
        std::u16string description;
        std::u16string source;
    };
    // What every instance made since install() saw, in one place the test can read.
    struct Journal {
        std::vector<Location> pending;
        std::vector<Report> reports;
        std::map<std::string, Variant> properties;  // last value written, by name
        std::vector<std::string> writes;            // property names in the order written
    };

    explicit RecordingErrorReport(std::shared_ptr<Journal> journal)
        : journal_(std::move(journal)) {}

    static std::shared_ptr<Journal> install(const std::string& progId) {
        auto journal = std::make_shared<Journal>();
        registerInProcess(progId, [journal] { return new RecordingErrorReport(journal); });
        return journal;
    }

    const ClassInfo& classInfo() const override {
        static const ClassInfo info = describe(std::make_index_sequence<std::size(kProperties)>{});
        return info;
    }

    void ReportError() {
        Report r;
        r.callStack = std::exchange(journal_->pending, {});
        if (const auto it = journal_->properties.find("ErrObject");
            it != journal_->properties.end()) {
            if (const auto record = it->second.toObject()) {
                r.number = record->invoke("Number", MemberKind::PropertyGet, {}).toI32();
                r.description = record->invoke("Description", MemberKind::PropertyGet, {}).toText();
                r.source = record->invoke("Source", MemberKind::PropertyGet, {}).toText();
            }
        }
        journal_->reports.push_back(std::move(r));
    }
    void AddToCallStack(const std::u16string& module, const std::u16string& procedure) {
        journal_->pending.push_back({module, procedure});
    }

private:
    // The component's properties in interface order; the first two take object references.
    static constexpr const char* kProperties[] = {
        "AppObject",       "ErrObject",   "CallStack",    "CustomInfo",      "DriveInfo",
        "EnvironmentInfo", "LineNumber",  "LogFileMenu",  "LogPath",         "LogSizeMax",
        "MemInfo",         "OptionsMenu", "ProcListInfo", "ScreenshotPrint", "ScreenshotSave",
        "SilentMode",      "SysInfo"};

    template <std::size_t I>
    void keep(const Variant& v) {
        journal_->properties[kProperties[I]] = v;
        journal_->writes.push_back(kProperties[I]);
    }

    template <std::size_t... I>
    static ClassInfo describe(std::index_sequence<I...>) {
        ClassBuilder b("Brevant", "ErrorReport");
        ((I < 2 ? b.propertyPutRef<&RecordingErrorReport::keep<I>>(kProperties[I], {"Value"})
                : b.propertyPut<&RecordingErrorReport::keep<I>>(kProperties[I], {"Value"})),
         ...);
        b.method<&RecordingErrorReport::ReportError>("ReportError");
        b.method<&RecordingErrorReport::AddToCallStack>("AddToCallStack", {"Module", "Procedure"});
        return b.build();
    }

    std::shared_ptr<Journal> journal_;
};

}  // namespace platform::testing
