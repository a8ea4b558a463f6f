/*
 * Checks the two transfer controls as a host sees them: their dispatch ids, member kinds and event
 * ids against literal tables, then whole transfers driven by name through invoke. create()
 * registers the class table in process and makes an object by its program id, while put and get
 * wrap property access for the late-bound tests. In those the receiver has to listen before the
 * sender is set up, since the sender's RemotePort is read back from the receiver's LocalPort.
 * waitFor then runs the event loop until the handlers have noted what the test expects. The last
 * two tests load the built library with dlopen and lay the controls' forms out in a window.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <QHBoxLayout>
#include <QWidget>

#include "platform/component/Registry.h"
#include "platform/testing/ScratchFolder.h"
#include "transfer/ClassTable.h"
#include "transfer/FileIN.h"
#include "transfer/FileOUT.h"
#include "transfer/tests/ControlsSupport.h"

namespace skiffline {
namespace {

using platform::MemberKind;

// One row of the expected tables. The defaulted comparison takes in id, kind and name, so rows may
// share an id and differ in kind alone: PacketSize stands under 0x68030001 once as a get and once
// as a put.
struct Member {
    platform::DispId id;
    MemberKind kind;
    std::string name;
    friend bool operator==(const Member&, const Member&) = default;
};
constexpr auto M = MemberKind::Method;
constexpr auto G = MemberKind::PropertyGet;
constexpr auto P = MemberKind::PropertyPut;
constexpr auto R = MemberKind::PropertyPutRef;

// Keeps the order of info.members. Vectors compare element by element, so moving a member within
// its class info fails the table tests even when its id, kind and name stay the same.
std::vector<Member> membersOf(const platform::ClassInfo& info) {
    std::vector<Member> out;
    for (const auto& m : info.members) out.push_back({m.id, m.kind, m.name});
    return out;
}
// Ordered like membersOf: an event that changes places fails the comparison as surely as one that
// changes its id.
std::vector<std::pair<platform::DispId, std::string>> eventsOf(const platform::ClassInfo& info) {
    std::vector<std::pair<platform::DispId, std::string>> out;
    for (const auto& e : info.events) out.emplace_back(e.id, e.name);
    return out;
}

// Registers the whole class table on each call, not only the class asked for. A test that makes
// both controls therefore registers each id twice, which registerInProcess has to accept.
platform::ObjectRef create(std::string_view progId) {
    for (const auto& c : classTable()) platform::registerInProcess(std::string(c.progId), c.create);
    return platform::createObject(progId);
}

TEST(Surface, FileOUTMembersAndDispatchIds) {
    const auto object = create("Skiffline.FileOUT");
    const auto& info = object->classInfo();
    EXPECT_EQ(info.progId(), "Skiffline.FileOUT");
    // Rows follow the order of the class info, not of the ids: FileSize has its get in third place
    // and its two puts after LocalFile, all under 0x68030000. CancelCode and CancelText have a get
    // and no put, so a host can read them but not set them.
    EXPECT_EQ(membersOf(info),
              (std::vector<Member>{{0x60030001, M, "Cancel"},     {0x60030002, M, "BPS"},
                                   {0x68030000, G, "FileSize"},   {0x60030003, M, "Disconnect"},
                                   {0x60030004, M, "GetState"},   {0x60030005, M, "Connect"},
                                   {0x68030001, G, "PacketSize"}, {0x68030001, P, "PacketSize"},
                                   {0x68030002, G, "RemotePort"}, {0x68030002, P, "RemotePort"},
                                   {0x68030003, G, "RemoteIP"},   {0x68030003, P, "RemoteIP"},
                                   {0x68030004, G, "RemoteFile"}, {0x68030004, P, "RemoteFile"},
                                   {0x68030005, G, "LocalFile"},  {0x68030005, P, "LocalFile"},
                                   {0x68030000, P, "FileSize"},   {0x68030000, R, "FileSize"},
                                   {0x68030006, G, "TimeLimit"},  {0x68030006, P, "TimeLimit"},
                                   {0x68030007, G, "CancelCode"}, {0x68030008, G, "CancelText"}}));
    EXPECT_EQ(eventsOf(info),
              (std::vector<std::pair<platform::DispId, std::string>>{{1, "Connected"},
                                                                     {2, "FileComplete"},
                                                                     {3, "SockError"},
                                                                     {4, "Transfered"},
                                                                     {5, "Canceled"}}));
    // The same object also has to answer for its typed interface, not only for access by name.
    EXPECT_NE(platform::queryInterface<_FileOUT>(object), nullptr);
}

TEST(Surface, FileINMembersAndDispatchIds) {
    const auto object = create("Skiffline.FileIN");
    const auto& info = object->classInfo();
    // Refuse closes the table although its id follows directly on Listen's 0x60030005. LocalFile,
    // FileSize and RemoteIP have a put by reference beside the plain put, which is what lets a
    // host store an object in them.
    EXPECT_EQ(membersOf(info),
              (std::vector<Member>{{0x60030001, M, "BPS"},         {0x60030002, M, "Cancel"},
                                   {0x60030003, M, "GetState"},    {0x60030004, M, "Disconnect"},
                                   {0x60030005, M, "Listen"},      {0x68030000, G, "LocalFile"},
                                   {0x68030000, P, "LocalFile"},   {0x68030000, R, "LocalFile"},
                                   {0x68030001, G, "FileSize"},    {0x68030001, P, "FileSize"},
                                   {0x68030001, R, "FileSize"},    {0x68030002, G, "RemoteIP"},
                                   {0x68030002, P, "RemoteIP"},    {0x68030002, R, "RemoteIP"},
                                   {0x68030003, G, "LocalPort"},   {0x68030003, P, "LocalPort"},
                                   {0x68030004, G, "LocalFolder"}, {0x68030004, P, "LocalFolder"},
                                   {0x68030005, G, "LocalIP"},     {0x68030005, P, "LocalIP"},
                                   {0x68030006, G, "TimeLimit"},   {0x68030006, P, "TimeLimit"},
                                   {0x60030006, M, "Refuse"}}));
    // Event ids belong to their class: FileComplete is 4 here and 2 on FileOUT, so a handler must
    // compare with the constants of the control it is connected to.
    EXPECT_EQ(eventsOf(info),
              (std::vector<std::pair<platform::DispId, std::string>>{{1, "Connected"},
                                                                     {2, "SockError"},
                                                                     {3, "Transfered"},
                                                                     {4, "FileComplete"},
                                                                     {5, "Canceled"}}));
}

// A late-bound host: names, variants, by-reference event arguments.
// Late-bound property access, as a scripting host does it.
void put(platform::Dispatch& o, const char* name, platform::Variant v) {
    // The value's type picks the kind: an object goes as a put by reference, anything else as a
    // plain put. An object put to LocalPort would thus ask for a kind that its table does not
    // list.
    const MemberKind kind = v.type() == platform::Variant::Type::Object ? MemberKind::PropertyPutRef
                                                                        : MemberKind::PropertyPut;
    platform::Variant args[] = {std::move(v)};
    o.invoke(name, kind, args);
}
platform::Variant get(platform::Dispatch& o, const char* name) {
    return o.invoke(name, MemberKind::PropertyGet, {});
}

TEST(Surface, LateBoundTransfer) {
    testing::ensureApplication();
    testing::ScratchFolder dir;
    testing::writeFile(dir / "f.bin", testing::randomBytes(3000, 11));
    const auto in = create("Skiffline.FileIN");
    const auto out = create("Skiffline.FileOUT");
    std::vector<std::pair<platform::DispId, std::vector<platform::Variant>>> events;
    out->eventSource().connect([&](platform::DispId id, std::span<platform::Variant> args) {
        // The span only views the arguments of the event being raised, so they are copied to be
        // looked at after the handler has returned.
        events.emplace_back(id, std::vector<platform::Variant>(args.begin(), args.end()));
    });
    // The class info spells this name LocalFolder, so the put succeeds only if names are looked up
    // without regard to case.
    put(*in, "localfolder", platform::Variant(testing::u16(dir.folder())));
    put(*in, "LocalIP", platform::Variant(u"127.0.0.1"));
    // Port 0 leaves the choice to the system. The real port is known once Listen has bound it,
    // which is why LocalPort is read for RemotePort further down and not before.
    put(*in, "LocalPort", platform::Variant(std::int32_t{0}));
    in->invoke("Listen", MemberKind::Method, {});
    put(*out, "LocalFile", platform::Variant(testing::u16(dir / "f.bin")));
    put(*out, "RemoteFile", platform::Variant(u"copy.bin"));
    put(*out, "RemoteIP", platform::Variant(u"127.0.0.1"));
    put(*out, "RemotePort", get(*in, "LocalPort"));
    put(*out, "PacketSize", platform::Variant(std::int16_t{2052}));
    out->invoke("Connect", MemberKind::Method, {});
    bool received = false;
    in->eventSource().connect([&](platform::DispId id, std::span<platform::Variant>) {
        received = received || id == _FileIN::kFileComplete;
    });
    // The sender completes on the receiver's word that the file is stored, after the receiver.
    ASSERT_TRUE(testing::waitFor([&] { return received && events.size() >= 4; }));
    // The wait stops at four events or more, so a surplus event shows up here as a wrong count and
    // not as a timeout.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1].first, _FileOUT::kTransfered);
    EXPECT_EQ(events[1].second.at(0), platform::Variant(std::int32_t{68}));
    EXPECT_EQ(testing::readFile(dir / "copy.bin"), testing::readFile(dir / "f.bin"));
    const auto state = in->invoke("GetState", MemberKind::Method, {});
    EXPECT_EQ(state, platform::Variant(std::int16_t{7}));
    // Variant properties keep what was written, object references included.
    put(*in, "RemoteIP", platform::Variant(platform::ObjectRef(out)));
    EXPECT_EQ(get(*in, "RemoteIP").toObject(), out);
    // An empty variant takes the place of the sender's reference, so the receiver no longer holds
    // on to the sender when the test lets both go.
    put(*in, "RemoteIP", platform::Variant());
}

// Our members, late bound: a host that refuses from its Connected handler, and the reason the
// sender reads back.
TEST(Surface, LateBoundRefusalAndTimeLimit) {
    testing::ensureApplication();
    testing::ScratchFolder dir;
    testing::writeFile(dir / "f.bin", testing::Bytes(100, 1));
    const auto in = create("Skiffline.FileIN");
    const auto out = create("Skiffline.FileOUT");
    // 60000 is above 32767, the most a signed 16-bit variant holds, so the property has to take
    // and return 32 bits.
    put(*out, "TimeLimit", platform::Variant(std::int32_t{60000}));
    EXPECT_EQ(get(*out, "TimeLimit"), platform::Variant(std::int32_t{60000}));
    put(*in, "TimeLimit", platform::Variant(std::int32_t{60000}));
    // Refuse is invoked while Connected is still being raised, so the receiver must bear a call
    // from inside its own handler. Other events are passed over.
    in->eventSource().connect([&](platform::DispId id, std::span<platform::Variant>) {
        if (id != _FileIN::kConnected) return;
        platform::Variant reason[] = {platform::Variant(u"it already exists")};
        in->invoke("Refuse", MemberKind::Method, reason);
    });
    bool cancelled = false;
    out->eventSource().connect([&](platform::DispId id, std::span<platform::Variant>) {
        cancelled = cancelled || id == _FileOUT::kCanceled;
    });
    put(*in, "LocalFolder", platform::Variant(testing::u16(dir.folder())));
    put(*in, "LocalIP", platform::Variant(u"127.0.0.1"));
    in->invoke("Listen", MemberKind::Method, {});
    put(*out, "LocalFile", platform::Variant(testing::u16(dir / "f.bin")));
    put(*out, "RemoteFile", platform::Variant(u"copy.bin"));
    put(*out, "RemoteIP", platform::Variant(u"127.0.0.1"));
    put(*out, "RemotePort", get(*in, "LocalPort"));
    put(*out, "PacketSize", platform::Variant(std::int16_t{1028}));
    out->invoke("Connect", MemberKind::Method, {});
    ASSERT_TRUE(testing::waitFor([&] { return cancelled; }));
    // The code is the control's own word for what happened, while the text is the reason given to
    // Refuse at the other end, unchanged.
    EXPECT_EQ(get(*out, "CancelCode"), platform::Variant(u"refused"));
    EXPECT_EQ(get(*out, "CancelText"), platform::Variant(u"it already exists"));
    EXPECT_FALSE(std::filesystem::exists(dir / "copy.bin"));
}

TEST(Surface, TheLibraryRegistersAndServesBothControls) {
    testing::ensureApplication();
    const platform::testing::ScratchDataHome data;  // the registrations go there
    // RTLD_NOW resolves the symbols while loading, so a missing one fails here with dlerror's text
    // and not at a later call. RTLD_LOCAL keeps the library's symbols out of the global scope,
    // which leaves dlsym on this handle as the way to them.
    void* library = ::dlopen(SKIFFLINE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    const auto registerServer =
        reinterpret_cast<platform::entry::RegisterFn>(::dlsym(library, platform::entry::kRegister));
    ASSERT_NE(registerServer, nullptr);
    EXPECT_EQ(registerServer(), platform::entry::kOk);
    for (const auto* id : {"Skiffline.FileIN", "Skiffline.FileOUT"}) {
        // Earlier tests may have left an in-process registration through create(). Without taking
        // it away, createObject could be served by the test's own classes and say nothing about
        // the library.
        platform::unregisterInProcess(id);
        const auto object = platform::createObject(id);
        ASSERT_TRUE(object) << id;
        EXPECT_EQ(object->classInfo().progId(), id);
        EXPECT_EQ(object->invoke("GetState", MemberKind::Method, {}).toI16(), 0);
    }
    const auto unregisterServer = reinterpret_cast<platform::entry::RegisterFn>(
        ::dlsym(library, platform::entry::kUnregister));
    EXPECT_EQ(unregisterServer(), platform::entry::kOk);
    EXPECT_FALSE(platform::findRegistration("Skiffline.FileIN"));
    ::dlclose(library);
}

TEST(Surface, FormsKeepTheirSize) {
    testing::ensureApplication();
    testing::clearJournal();
    // The controls are declared before the window, so the window goes first and takes its child
    // forms with it while both controls still exist.
    FileIN in;
    FileOUT out;
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    QWidget* forms[] = {in.createForm(&window), out.createForm(&window)};
    for (auto* f : forms) layout->addWidget(f);
    window.resize(400, 300);
    window.show();
    for (auto* f : forms) {
        f->resize(100, 60);
        // Gives the layout and any pending resize their turn. Checked without it, the size could
        // be right merely because nothing had been applied yet.
        QCoreApplication::processEvents();
        EXPECT_EQ(f->size(), QSize(20, 20));
        const QImage picture = f->grab().toImage();
        // Both points lie within the 20 by 20 form. A form painted in a single colour would give
        // equal pixels and fail.
        EXPECT_NE(picture.pixelColor(14, 13), picture.pixelColor(1, 1)) << "the picture shows";
    }
    // The journal was cleared at the start, so a report found here was made while the forms were
    // created, resized and painted.
    EXPECT_TRUE(testing::journal().reports.empty());
}

}  // namespace
}  // namespace skiffline
