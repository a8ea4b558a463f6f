#pragma once

#include <gmock/gmock.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "platform/component/Error.h"
#include "platform/text/Unicode.h"

// Expectations on the platform::Error a call raises:
//   EXPECT_THAT([&] { object.setKey(u""); }, RaisesError(11, u"Division by zero"));
//   EXPECT_THAT([&] { ReadWordBE(b, 5); }, RaisesError(9));
// errorOf(call), for a test that looks further into the error it got, and errorNumberOf(call).
namespace platform::testing {

// The Error that call raises, or nothing when it returns.
template <class Call>
std::optional<Error> errorOf(Call&& call) {
    try {
        call();
    } catch (const Error& e) {
        return e;
    }
    return std::nullopt;
}

// The number of the Error that call raises, or 0 when it returns: for tables whose rows mix
// calls that succeed and calls that fail.
template <class Call>
std::int32_t errorNumberOf(Call&& call) {
    const auto e = errorOf(call);
    return e ? e->number() : 0;
}

class RaisesErrorMatcher {
public:
    RaisesErrorMatcher(std::optional<std::int32_t> number,
                       std::optional<std::u16string> description,
                       std::optional<std::u16string> source)
        : number_(number), description_(std::move(description)), source_(std::move(source)) {}

    template <class Call>
    bool MatchAndExplain(const Call& call, ::testing::MatchResultListener* listener) const {
        const auto e = errorOf(call);
        if (!e) {
            *listener << "which returned without an error";
            return false;
        }
        *listener << "which raised " << describe(*e);
        return (!number_ || e->number() == *number_) &&
               (!description_ || e->description() == *description_) &&
               (!source_ || e->source() == *source_);
    }
    void DescribeTo(std::ostream* os) const { *os << "raises " << expected(); }
    void DescribeNegationTo(std::ostream* os) const { *os << "does not raise " << expected(); }

private:
    static std::string utf8(const std::u16string& s) { return platform::text::toUtf8(s); }
    static std::string describe(const Error& e) {
        return "error " + std::to_string(e.number()) + " \"" + utf8(e.description()) +
               "\" from \"" + utf8(e.source()) + "\"";
    }
    std::string expected() const {
        std::string s = number_ ? "error " + std::to_string(*number_) : "an error";
        if (description_) s += " \"" + utf8(*description_) + "\"";
        if (source_) s += " from \"" + utf8(*source_) + "\"";
        return s;
    }

    std::optional<std::int32_t> number_;
    std::optional<std::u16string> description_;
    std::optional<std::u16string> source_;
};

// Any error; an error of this number; of this number and description; and from this source.
inline ::testing::PolymorphicMatcher<RaisesErrorMatcher> RaisesError() {
    return ::testing::MakePolymorphicMatcher(RaisesErrorMatcher({}, {}, {}));
}
inline ::testing::PolymorphicMatcher<RaisesErrorMatcher> RaisesError(std::int32_t number) {
    return ::testing::MakePolymorphicMatcher(RaisesErrorMatcher(number, {}, {}));
}
inline ::testing::PolymorphicMatcher<RaisesErrorMatcher> RaisesError(
    std::int32_t number, std::u16string description,
    std::optional<std::u16string> source = std::nullopt) {
    return ::testing::MakePolymorphicMatcher(
        RaisesErrorMatcher(number, std::move(description), std::move(source)));
}

}  // namespace platform::testing
