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

// What an expected error is checked for: its number, description and source, each only when
// given.
class RaisesErrorMatcher {
public:
    struct Expected {
        bool checksNumber = false;
        std::int32_t number = 0;
        bool checksDescription = false;
        std::u16string description = {};
        bool checksSource = false;
        std::u16string source = {};
    };
    explicit RaisesErrorMatcher(Expected expected) : expected_(std::move(expected)) {}

    template <class Call>
    bool MatchAndExplain(const Call& call, ::testing::MatchResultListener* listener) const {
        const auto e = errorOf(call);
        if (!e) {
            *listener << "which returned without an error";
            return false;
        }
        *listener << "which raised " << describe(*e);
        return (!expected_.checksNumber || e->number() == expected_.number) &&
               (!expected_.checksDescription || e->description() == expected_.description) &&
               (!expected_.checksSource || e->source() == expected_.source);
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
        std::string s =
            expected_.checksNumber ? "error " + std::to_string(expected_.number) : "an error";
        if (expected_.checksDescription) s += " \"" + utf8(expected_.description) + "\"";
        if (expected_.checksSource) s += " from \"" + utf8(expected_.source) + "\"";
        return s;
    }

    Expected expected_;
};

// Any error; an error of this number; of this number and description; and from this source.
inline ::testing::PolymorphicMatcher<RaisesErrorMatcher> RaisesError() {
    return ::testing::MakePolymorphicMatcher(RaisesErrorMatcher({}));
}
inline ::testing::PolymorphicMatcher<RaisesErrorMatcher> RaisesError(std::int32_t number) {
    return ::testing::MakePolymorphicMatcher(
        RaisesErrorMatcher({.checksNumber = true, .number = number}));
}
inline ::testing::PolymorphicMatcher<RaisesErrorMatcher> RaisesError(std::int32_t number,
                                                                     std::u16string description) {
    return ::testing::MakePolymorphicMatcher(
        RaisesErrorMatcher({.checksNumber = true,
                            .number = number,
                            .checksDescription = true,
                            .description = std::move(description)}));
}
inline ::testing::PolymorphicMatcher<RaisesErrorMatcher> RaisesError(std::int32_t number,
                                                                     std::u16string description,
                                                                     std::u16string source) {
    return ::testing::MakePolymorphicMatcher(
        RaisesErrorMatcher({.checksNumber = true,
                            .number = number,
                            .checksDescription = true,
                            .description = std::move(description),
                            .checksSource = true,
                            .source = std::move(source)}));
}

}  // namespace platform::testing
