// The receiving command's rules on top of the controls' name rule, without any transfer.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/ScratchFolder.h"
#include "platform/text/Unicode.h"
#include "tools/skiffline/Admission.h"
#include "tools/skiffline/Control.h"

namespace skiffline::cli {
namespace {

namespace fs = std::filesystem;

// One name put to `refusalOf` under one set of options, with the exact wording expected back, so a
// reworded refusal fails here too.
struct Case {
    std::u16string name;
    AdmissionRules rules;
    const char* reason;  // nullptr: taken
};

TEST(Admission, RefusesWhatARuleForbidsAndTakesWhatTheOptionsAllow) {
    const platform::testing::ScratchFolder dir;
    const fs::path in = dir / "in";
    fs::create_directories(in / "docs");
    std::ofstream(in / "docs" / "old.txt") << "earlier";
    // The link points at the scratch folder, which is the parent of `in`, so `out/x` has no `..`
    // in it and still ends up outside the receive folder.
    fs::create_directory_symlink(dir.folder(), in / "out");
    // Filled by position: overwriting first, hidden names second. Reordering the fields of
    // `AdmissionRules` would silently swap the two.
    const AdmissionRules none, overwrite{true, false}, hidden{false, true};
    const Control<_FileIN> receiver("Skiffline.FileIN");
    receiver->setLocalFolder(platform::text::fromUtf8(in.string()));
    // Asking changes nothing on disk, so the rows don't depend on their order. Overwriting lifts
    // only the refusal of an existing file: `docs`, a folder, stays refused. The 255 and 256
    // letter names sit on either side of the usual file system limit for one path component.
    const Case cases[] = {
        {u"new.txt", none, nullptr},
        {u"docs/new.txt", none, nullptr},
        {u"more/docs/new.txt", none, nullptr},
        {u"docs/old.txt", none, "it already exists"},
        {u"docs\\old.txt", none, "it already exists"},
        {u"docs/old.txt", overwrite, nullptr},
        {u"docs", overwrite, "a folder of that name exists"},
        {u".bashrc", none, "it names a hidden file or folder, .bashrc"},
        {u"docs/.git/config", none, "it names a hidden file or folder, .git"},
        {u"..hidden", none, "it names a hidden file or folder, ..hidden"},
        {u".bashrc", hidden, nullptr},
        {u".bashrc", overwrite, "it names a hidden file or folder, .bashrc"},
        {u"../x", none, "it leads out of the folder"},
        {u"/etc/passwd", overwrite, "it is an absolute path"},
        {u"out/x", overwrite, "it leads out of the folder through a link"},
        {std::u16string(256, u'a'), none,
         "a part of it is longer than the receiver's file system allows"},
        {std::u16string(255, u'a'), none, nullptr},
    };
    for (const auto& c : cases) {
        const auto refusal = refusalOf(*receiver, c.name, c.rules);
        const std::string name = platform::text::toUtf8(c.name);
        if (!c.reason) {
            // The streamed part is evaluated only when the expectation fails, that is, when there
            // is a refusal to dereference.
            EXPECT_FALSE(refusal) << name << ": " << platform::text::toUtf8(refusal->reason);
        } else {
            EXPECT_TRUE(refusal) << name;
            // EXPECT_TRUE carries on after a failure, so an empty result must be kept from the
            // dereference below.
            if (refusal) {
                EXPECT_EQ(platform::text::toUtf8(refusal->reason), c.reason) << name;
            }
        }
    }
    // `more/docs/new.txt` was accepted above although `more` does not exist.
    EXPECT_FALSE(fs::exists(in / "more")) << "asking makes nothing";
}

TEST(Admission, SizesAreDecimalByteCounts) {
    // The last value is 2^63 - 1, the largest a signed 64-bit integer holds; the list below has
    // the next one up, which must be refused rather than wrap.
    for (const std::u16string good : {u"0", u"1500", u"9223372036854775807"})
        EXPECT_FALSE(sizeFault(good)) << platform::text::toUtf8(good);
    for (const std::u16string bad : {u"", u"-5", u"1.5", u" 1", u"9223372036854775808", u"1e3"})
        EXPECT_TRUE(sizeFault(bad)) << platform::text::toUtf8(bad);
    EXPECT_EQ(sizeFault(u"-5"), "the announced size \"-5\" is not a number of bytes");
}

}  // namespace
}  // namespace skiffline::cli
