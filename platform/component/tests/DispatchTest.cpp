/*
 * Exercises late-bound calls and events end to end through Gadget, a small class that publishes
 * itself with ClassBuilder. The call helper sends a name, a kind and a vector of Variants to
 * invoke; the tests then look at the result, the raised error, or what the bound member wrote back
 * into the vector. Events run the other way: Fire raises Tick and Note, whose arguments pass
 * through C++ handlers and connected sinks. Other tests cover the data in ClassInfo, mismatched
 * declarations and interface names.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/component/ClassBuilder.h"
#include "platform/component/Error.h"
#include "platform/testing/RaisesError.h"

namespace platform {
namespace {

using platform::testing::errorNumberOf;
using platform::testing::RaisesError;

// A small published class: by-reference and by-value parameters, an optional one, a property
// whose write takes a leading optional argument (as a key length before the key), and events.
class Gadget final : public Dispatch {
public:
    // Bound twice below, as Bump and BumpCopy, so one C++ member shows both ways of passing its
    // argument.
    void Bump(std::int32_t& counter) { ++counter; }
    void Append(ByteArray& data, const std::u16string& tail) {
        for (const char16_t c : tail) data.push_back(static_cast<std::uint8_t>(c));
    }
    std::u16string Describe(const Variant& required, const Variant& maybe) {
        // An Empty argument reads as empty text while an omitted one prints the word missing, so
        // the result shows which of the two arrived.
        return required.toText() + u"/" + (maybe.isMissing() ? u"missing" : maybe.toText());
    }
    void setLabel(const Variant& minLength, const std::u16string& text) {
        // Joins both arguments into the label so that the getter reveals whether MinLength
        // arrived: key@128 or key@default.
        label_ = text + u"@" + (minLength.isMissing() ? u"default" : minLength.toText());
    }
    std::u16string getLabel() { return label_; }
    // Raises Tick with `start` and returns what the handlers left in it.
    std::int32_t Fire(std::int32_t start) {
        Tick(start);
        // Note is raised after Tick, so it carries the value that Tick's handlers left in start.
        Note(u"fired", start);
        return start;
    }

    const ClassInfo& classInfo() const override {
        // Static, so the description is built once and references or pointers into it outlive the
        // Gadget they came from.
        static const ClassInfo info =
            ClassBuilder("Test", "Gadget")
                .method<&Gadget::Bump>("Bump", {"counter"})
                .method<&Gadget::Bump>("BumpCopy", {Param("counter").byValue()})
                .method<&Gadget::Append>("Append", {"data", "tail"})
                .method<&Gadget::Describe>("Describe", {"required", optional("maybe")})
                .method<&Gadget::Fire>("Fire", {"start"})
                .propertyPut<&Gadget::setLabel>("Label", {optional("MinLength"), "Label"})
                .propertyGet<&Gadget::getLabel>("Label")
                .event<std::int32_t&>("Tick", {"Value"}, 1)
                .event<const std::u16string&, std::int32_t>("Note", {"Text", "Value"}, 2)
                .build();
        return info;
    }

    // The ids 1 and 2 repeat those declared in classInfo and must stay equal to them, since a sink
    // tells events apart by id.
    Event<std::int32_t&> Tick{eventSource(), 1};
    Event<const std::u16string&, std::int32_t> Note{eventSource(), 2};

private:
    std::u16string label_;
};

// args is a non-const reference because by-reference parameters write their results into the
// caller's vector.
Variant call(Dispatch& object, std::string_view name, std::vector<Variant>& args,
             MemberKind kind = MemberKind::Method) {
    return object.invoke(name, kind, args);
}

TEST(Dispatch, TypeInformationNumbersMembersInDeclarationOrder) {
    // The temporary Gadget is gone after this statement; info stays valid because it refers to a
    // static.
    const ClassInfo& info = Gadget().classInfo();
    EXPECT_EQ(info.progId(), "Test.Gadget");
    EXPECT_EQ(info.defaultInterface(), "_Gadget");
    EXPECT_EQ(info.eventInterface(), "__Gadget");
    // Methods are numbered from 0x60030001 in declaration order, so Fire, the fifth, ends in 5.
    // Declaring a new method ahead of others would shift their ids.
    EXPECT_EQ(info.idOfName("Bump"), 0x60030001);
    EXPECT_EQ(info.idOfName("BumpCopy"), 0x60030002);
    EXPECT_EQ(info.idOfName("Fire"), 0x60030005);
    EXPECT_EQ(info.idOfName("Label"), 0x68030000);
    EXPECT_EQ(info.idOfName("Tick"), 1);
    // Names are found without regard to case.
    EXPECT_EQ(info.idOfName("dEsCrIbE"), 0x60030004);
    EXPECT_EQ(info.idOfName("Nothing"), std::nullopt);

    // The id alone need not single out a member, since a getter and a setter can share it, so the
    // kind is given too.
    const MemberInfo* put = info.find(0x68030000, MemberKind::PropertyPut);
    ASSERT_NE(put, nullptr);
    ASSERT_EQ(put->params.size(), 2u);
    EXPECT_TRUE(put->params[0].optional);
    EXPECT_EQ(put->params[1].type, VarType::Text);
    EXPECT_FALSE(info.find(0x60030002, MemberKind::Method)->params[0].byRef);
    EXPECT_EQ(info.find(0x60030005, MemberKind::Method)->result, VarType::I32);
    EXPECT_TRUE(info.findEvent(1)->params[0].byRef);
    EXPECT_FALSE(info.findEvent(2)->params[0].byRef) << "a const reference is passed by value";
    EXPECT_FALSE(info.findEvent(2)->params[1].byRef);
}

TEST(Dispatch, ByReferenceParametersWriteBackAndByValueOnesDoNot) {
    Gadget g;
    std::vector<Variant> args{Variant(5)};
    // 5 becomes 6 in the caller's vector; BumpCopy then increments a separate copy and the 6
    // remains.
    call(g, "Bump", args);
    EXPECT_EQ(args[0], Variant(6));
    call(g, "BumpCopy", args);
    EXPECT_EQ(args[0], Variant(6));

    // A by-reference argument of another type is converted in the caller's variant.
    std::vector<Variant> text{Variant(u"41")};
    call(g, "Bump", text);
    // Variant equality compares the type as well, so this also proves that the text became a
    // 32-bit integer.
    EXPECT_EQ(text[0], Variant(42));

    std::vector<Variant> buffer{Variant(ByteArray{1}), Variant(u"ab")};
    call(g, "Append", buffer);
    EXPECT_EQ(buffer[0], Variant(ByteArray{1, 'a', 'b'}));
    EXPECT_EQ(buffer[1], Variant(u"ab"));
}

TEST(Dispatch, ArgumentCountsAndOmittedArguments) {
    Gadget g;
    struct Case {
        const char* what;
        std::vector<Variant> args;
        std::int32_t error;
        std::u16string result;
    };
    // An error of 0 stands for a call that succeeds. Empty counts as a given argument, whereas
    // Missing counts as left out even when passed explicitly.
    std::vector<Case> cases = {
        {"all given", {Variant(1), Variant(2)}, 0, u"1/2"},
        {"optional left out", {Variant(1)}, 0, u"1/missing"},
        {"optional passed as missing", {Variant(1), Variant::missing()}, 0, u"1/missing"},
        {"an empty variant is an argument", {Variant(1), Variant()}, 0, u"1/"},
        {"required left out", {}, errc::kArgumentNotOptional, {}},
        {"required passed as missing", {Variant::missing()}, errc::kArgumentNotOptional, {}},
        {"too many", {Variant(1), Variant(2), Variant(3)}, errc::kWrongArgumentCount, {}},
    };
    for (auto& c : cases) {
        // Stays empty when the call raises an error, because the assignment is then not reached.
        std::u16string result;
        EXPECT_EQ(errorNumberOf([&] { result = call(g, "Describe", c.args).toText(); }), c.error)
            << c.what;
        EXPECT_EQ(result, c.result) << c.what;
    }
}

TEST(Dispatch, UnknownMembersAreError438) {
    Gadget g;
    std::vector<Variant> none;
    EXPECT_THAT([&] { call(g, "Nope", none); }, RaisesError(errc::kNotSupported));
    EXPECT_THAT([&] { g.invoke(0x12345, MemberKind::Method, none); },
                RaisesError(errc::kNotSupported));
    // A method is not a property, and Label has no method form.
    EXPECT_THAT([&] { call(g, "Fire", none, MemberKind::PropertyGet); },
                RaisesError(errc::kNotSupported));
    EXPECT_THAT([&] { call(g, "Label", none); }, RaisesError(errc::kNotSupported));
    EXPECT_THAT(
        [&] { call(g, "Nope", none); },
        RaisesError(errc::kNotSupported, u"Object doesn't support this property or method"));
}

TEST(Dispatch, NamesIgnoreCase) {
    Gadget g;
    std::vector<Variant> args{Variant(1)};
    call(g, "bump", args);
    call(g, "BUMP", args);
    EXPECT_EQ(args[0], Variant(3));
}

TEST(Dispatch, PropertyWriteTakesItsValueLastAfterLeadingOptionalArguments) {
    Gadget g;
    std::vector<Variant> none;
    // With one argument, the value fills the last parameter and the leading MinLength is the one
    // omitted.
    std::vector<Variant> valueOnly{Variant(u"key")};
    call(g, "Label", valueOnly, MemberKind::PropertyPut);
    EXPECT_EQ(call(g, "Label", none, MemberKind::PropertyGet), Variant(u"key@default"));

    std::vector<Variant> withLength{Variant(128), Variant(u"key")};
    call(g, "label", withLength, MemberKind::PropertyPut);
    EXPECT_EQ(call(g, "Label", none, MemberKind::PropertyGet), Variant(u"key@128"));

    EXPECT_THAT([&] { call(g, "Label", none, MemberKind::PropertyPut); },
                RaisesError(errc::kArgumentNotOptional));
    std::vector<Variant> tooMany{Variant(1), Variant(2), Variant(u"key")};
    EXPECT_THAT([&] { call(g, "Label", tooMany, MemberKind::PropertyPut); },
                RaisesError(errc::kWrongArgumentCount));
}

TEST(Dispatch, EventsReachCppHandlersAndLateBoundSinksWithWriteBack) {
    Gadget g;
    std::vector<std::pair<DispId, std::vector<Variant>>> seen;
    // The sink copies the arguments before changing them, so seen holds what arrived, not what it
    // wrote.
    const int sink = g.eventSource().connect([&](DispId id, std::span<Variant> args) {
        seen.emplace_back(id, std::vector<Variant>(args.begin(), args.end()));
        if (id == 1) args[0] = Variant(args[0].toI32() * 10);
        if (id == 2) args[1] = Variant(-1);  // by value: the raising side does not see it
    });
    std::vector<std::int32_t> cppSeen;
    // Fire(4) runs 4 through this handler to 5, then through the sink to 50, and Note reports 50.
    const int handler = g.Tick.connect([&](std::int32_t& v) {
        cppSeen.push_back(v);
        v += 1;
    });

    // C++ handlers first, then the sinks, each seeing what the one before wrote.
    EXPECT_EQ(g.Fire(4), 50);
    EXPECT_EQ(cppSeen, (std::vector<std::int32_t>{4}));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, 1);
    EXPECT_EQ(seen[0].second, (std::vector<Variant>{Variant(5)}));
    EXPECT_EQ(seen[1].first, 2);
    EXPECT_EQ(seen[1].second, (std::vector<Variant>{Variant(u"fired"), Variant(50)}));

    // Late-bound callers raise through invoke the same way.
    std::vector<Variant> args{Variant(std::int16_t{2})};
    // (2 + 1) * 10 gives 30; the 16-bit argument is widened on the way in.
    EXPECT_EQ(g.invoke("Fire", MemberKind::Method, args), Variant(30));

    g.Tick.disconnect(handler);
    g.eventSource().disconnect(sink);
    EXPECT_FALSE(g.Tick.connected());
    EXPECT_EQ(g.Fire(4), 4);
    // Two calls with the sink connected recorded two events each; the third call, after
    // disconnecting, added none.
    EXPECT_EQ(seen.size(), 4u);
}

TEST(Dispatch, TypeInformationMustMatchTheBoundMemberOrEvent) {
    // Append takes two parameters but gets one name, and the events below get none or two names
    // for one argument; the counts have to match.
    EXPECT_THROW(ClassBuilder("Test", "Bad").method<&Gadget::Append>("Append", {"data"}),
                 std::logic_error);
    EXPECT_THROW(ClassBuilder("Test", "Bad").event<std::int32_t&>("Tick", {}, 1), std::logic_error);
    EXPECT_THROW(ClassBuilder("Test", "Bad").event<std::int32_t&>("Tick", {"Value", "More"}, 1),
                 std::logic_error);
    // Event arguments of every supported type carry their declared type and a handler's change.
    const ClassInfo info = ClassBuilder("Test", "Typed")
                               .event<bool&, std::int16_t&, double&, ByteArray&, Variant>(
                                   "Typed", {"B", "I", "D", "Bytes", "Any"}, 3)
                               .build();
    std::vector<VarType> types;
    for (const auto& p : info.findEvent(3)->params) types.push_back(p.type);
    EXPECT_EQ(types, (std::vector<VarType>{VarType::Bool, VarType::I16, VarType::F64,
                                           VarType::Bytes, VarType::Variant}));
    EXPECT_FALSE(info.findEvent(3)->params[4].byRef);
}

TEST(Dispatch, EventArgumentsOfEveryTypeCarryAHandlersChangeBack) {
    EventSource source;
    Event<bool&, std::int16_t&, double&, std::u16string&, ByteArray&> typed(source, 3);
    // The sink stores two values in types other than those declared, a 32-bit integer and the text
    // 2.5; both are converted before they reach the raising side's variables.
    source.connect([](DispId, std::span<Variant> args) {
        args[0] = Variant(true);
        args[1] = Variant(std::int32_t{7});  // coerced back to 16 bits
        args[2] = Variant(u"2.5");
        args[3] = Variant(u"changed");
        args[4] = Variant(ByteArray{1, 2});
    });
    bool b = false;
    std::int16_t i = 0;
    double d = 0;
    std::u16string t = u"text";
    ByteArray bytes;
    typed(b, i, d, t, bytes);
    EXPECT_TRUE(b);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(t, u"changed");
    EXPECT_EQ(bytes, (ByteArray{1, 2}));
}

TEST(Dispatch, QueryInterfaceAnswersForTheDefaultInterfaceOnly) {
    Gadget g;
    // The default interface name is an underscore plus the class name; the same object also
    // answers to IDispatch.
    EXPECT_EQ(g.queryInterface("_Gadget"), &g);
    EXPECT_EQ(g.queryInterface("IDispatch"), &g);
    EXPECT_EQ(g.queryInterface("_Other"), nullptr);
}

}  // namespace
}  // namespace platform
