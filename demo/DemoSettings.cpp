/*
 * Renders the same settings in two ways: SetupText as source text, ApplySettings as property
 * writes into a live component. One table ties each property name to a DemoSettings member and a
 * kind, and both paths read it. The text follows the table's order, the writes follow kApplyOrder,
 * and a compile-time check keeps the two lists matched. A switch that is off is left out of the
 * text but is still written, as False, to the component.
 */
#include "demo/DemoSettings.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "demo/AppRoutines.h"
#include "platform/component/ErrorReporter.h"

namespace demo {
namespace {

enum class Kind {
    Switch,      // a boolean, written only as True
    QuotedText,  // a text in double quotes, only when not empty
    Number,      // a number, only when not empty
};

// Exactly one of the two member pointers is set: flag for a Switch, text for the other kinds. Some
// code below branches on the pointer and some on the kind, so the two must agree; building rows
// through the helpers flag() and text() keeps them paired.
struct Setting {
    const char* property;
    Kind kind;
    bool DemoSettings::*flag = nullptr;
    QString DemoSettings::*text = nullptr;
};

constexpr Setting flag(const char* property, bool DemoSettings::*member) {
    return {property, Kind::Switch, member, nullptr};
}
constexpr Setting text(const char* property, Kind kind, QString DemoSettings::*member) {
    return {property, kind, nullptr, member};
}

// clang-format off
// The component's properties, in the order the setup text lists them.
constexpr Setting kSettings[] = {
    flag("CallStack", &DemoSettings::callStack),
    text("CustomInfo", Kind::QuotedText, &DemoSettings::customInfo),
    flag("DriveInfo", &DemoSettings::driveInfo),
    flag("EnvironmentInfo", &DemoSettings::environmentInfo),
    flag("LineNumber", &DemoSettings::lineNumber),
    flag("LogFileMenu", &DemoSettings::logFileMenu),
    text("LogPath", Kind::QuotedText, &DemoSettings::logPath),
    text("LogSizeMax", Kind::Number, &DemoSettings::logSizeMax),
    flag("MemInfo", &DemoSettings::memInfo),
    flag("OptionsMenu", &DemoSettings::optionsMenu),
    flag("ProcListInfo", &DemoSettings::procListInfo),
    flag("ScreenshotPrint", &DemoSettings::screenshotPrint),
    flag("ScreenshotSave", &DemoSettings::screenshotSave),
    flag("SilentMode", &DemoSettings::silentMode),
    flag("SysInfo", &DemoSettings::sysInfo),
};

// The order in which they are written into the component, after its two objects.
constexpr std::string_view kApplyOrder[] = {
    "CallStack", "CustomInfo", "DriveInfo", "EnvironmentInfo", "LineNumber", "LogFileMenu",
    "LogSizeMax", "LogPath", "MemInfo", "OptionsMenu", "ProcListInfo", "SysInfo",
    "ScreenshotPrint", "ScreenshotSave", "SilentMode",
};
// clang-format on

constexpr bool everySettingAppliedOnce() {
    for (const Setting& s : kSettings) {
        int times = 0;
        for (const std::string_view property : kApplyOrder) times += property == s.property ? 1 : 0;
        if (times != 1) return false;
    }
    // With each of the 15 rows found exactly once, equal lengths leave no room in kApplyOrder for
    // a name that has no row.
    return std::size(kApplyOrder) == std::size(kSettings);
}
static_assert(everySettingAppliedOnce());

const Setting& setting(std::string_view property) {
    // The result is dereferenced without a test for the end. That holds because the names come
    // from kApplyOrder, which the assertion above ties to the table; a name from elsewhere would
    // need its own check.
    return *std::find_if(std::begin(kSettings), std::end(kSettings),
                         [&](const Setting& s) { return s.property == property; });
}

constexpr char kHeader[] =
    "Private Sub SetupErrorHandling()\r\n"
    "\r\n"
    "\tOn Error GoTo Err_Handler\r\n"
    "\r\n"
    "\tSet AppObject = App\r\n"
    "\tSet ErrObject = Err\r\n";
constexpr char kFooter[] =
    "\r\n"
    "\tExit Sub\r\n"
    "\r\n"
    "Err_Handler:\r\n"
    "\tCall AddToCallStack(Me.Name, \"SetupErrorHandling\")\r\n"
    "\tErr.Raise Err.Number\r\n"
    "End Sub\r\n";

bool isPresent(const Setting& s, const DemoSettings& settings) {
    return s.flag ? settings.*(s.flag) : !(settings.*(s.text)).isEmpty();
}

QString valueText(const Setting& s, const DemoSettings& settings) {
    switch (s.kind) {
        case Kind::Switch:
            return QStringLiteral("True");
        case Kind::QuotedText:
            return u'"' + settings.*(s.text) + u'"';
        case Kind::Number:
            return settings.*(s.text);
    }
    return {};
}

platform::Variant value(const Setting& s, const DemoSettings& settings) {
    switch (s.kind) {
        case Kind::Switch:
            return platform::Variant(settings.*(s.flag));
        case Kind::QuotedText:
            return platform::Variant((settings.*(s.text)).toStdU16String());
        case Kind::Number:
            // The number text is converted here, so a bad size raises while settings are being
            // applied. SetupText copies the same text unconverted.
            return platform::Variant(toLong(settings.*(s.text)));
    }
    return {};
}

}  // namespace

QString SetupText(const DemoSettings& settings) {
    QString out = QString::fromLatin1(kHeader);
    for (const Setting& s : kSettings) {
        if (!isPresent(s, settings)) continue;
        out += u'\t' + QString::fromLatin1(s.property) + QStringLiteral(" = ") +
               valueText(s, settings) + QStringLiteral("\r\n");
    }
    return out + QString::fromLatin1(kFooter);
}

void ApplySettings(platform::ErrorReporter& reporter, const DemoSettings& settings) {
    if (!reporter.available())
        throw platform::Error::standard(platform::errc::kCannotCreateObject, kProjectName);
    // Nothing here undoes earlier writes when a later one fails. With LogSizeMax "abc", the two
    // objects and the properties before it in kApplyOrder have been written, while LogPath and the
    // rest have not.
    reporter.put("AppObject", platform::Variant(platform::ObjectRef(reporter.appInfoObject())));
    reporter.put("ErrObject", platform::Variant(platform::ObjectRef(reporter.errorRecordObject())));
    for (const std::string_view property : kApplyOrder) {
        const Setting& s = setting(property);
        // Only a text can be skipped. A switch goes through even when false, which is how a
        // property that was on gets turned off.
        const bool textLeftEmpty = s.text && (settings.*(s.text)).isEmpty();
        if (!textLeftEmpty) reporter.put(s.property, value(s, settings));
    }
}

std::int32_t toLong(const QString& text) {
    const QString trimmed = text.trimmed();
    bool ok = false;
    const qlonglong number = trimmed.toLongLong(&ok);
    // toLongLong fails alike for text that is no number and for one too big for 64 bits; this test
    // tells them apart. "12a" is a type mismatch, while twenty nines are all digits and count as
    // overflow. The isEmpty check is needed because all_of is true for an empty range.
    const bool allDigits =
        !trimmed.isEmpty() &&
        std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!ok && !allDigits)
        throw platform::Error::standard(platform::errc::kTypeMismatch, kProjectName);
    // A failed conversion leaves number at 0, which would pass the range test, so ok is checked
    // again. "3000000000" converts but exceeds 2147483647 and overflows here.
    if (!ok || number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max()) {
        throw platform::Error::standard(platform::errc::kOverflow, kProjectName);
    }
    return static_cast<std::int32_t>(number);
}

}  // namespace demo
