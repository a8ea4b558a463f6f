// The ravelin command as users and scripts run it: exit statuses, files, streams and keys.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "CommandFixture.h"
#include "platform/component/Utf8.h"
#include "platform/testing/RaisesError.h"
#include "ravelin/Ravelin.h"
#include "tools/common/Literal.h"

namespace ravelin::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs the command as a separate user would, with arguments, standard input, environment or a
// terminal, and compares status, both output streams and the files left behind. The ciphers are
// mostly checked by round trips and by sizes, while error texts are compared word for word because
// scripts may depend on them. Some tests first call registerDoubles(), which serves classes with
// other sets of operations than the built-in ones. The two helpers that follow count lines and
// build the message for a wrong key.
const std::string kSizeError =
    "error -2147221504 \"Incorrect size descriptor in Blowfish decryption\"\n";

// How many lines of the text start with `start`.
long lines(const std::string& text, const std::string& start) {
    long count = 0;
    for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
        if (text.compare(at, start.size(), start) == 0) ++count;
        // Must come before the loop's own step: npos + 1 wraps to 0, so a text without a final
        // line break would be searched from its start for ever.
        if (text.find('\n', at) == std::string::npos) break;
    }
    return count;
}

// The line the command adds below the class's error when a decryption is refused; source is the
// name as given, or "standard input".
std::string wrongKey(const std::string& source) {
    return "ravelin: " + source + ": wrong key or damaged data\n";
}

TEST_F(RavelinCommand, UsageErrorsExitTwoAndTouchNothing) {
    // The source exists, so a refusal can only come from the arguments.
    const std::string src = write("plain", "abc");
    const std::string dst = path("out");
    // These fail at different stages: the first two in the parser, others when the class, the key
    // or the file list is looked at. --min-key-length 128 is refused because the Key of clsTEA
    // takes no minimum length.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"encrypt", "Ravelin.clsTEA", src},
        {"encrypt", "Ravelin.clsNothing", src, dst},
        {"encrypt", "Ravelin.clsTEA", "--key", "a", "--key-env", "HOME", src, dst},
        {"encrypt", "Ravelin.clsTEA", "--key", "", src, dst},
        {"encrypt", "Ravelin.clsTEA", "--key-env", "RAVELIN_TEST_NEVER_SET", src, dst},
        {"encrypt", "Ravelin.clsTEA", "--key-file", path("no-such-key"), src, dst},
        {"encrypt", "Ravelin.clsTEA", "--min-key-length", "128", "--key", "k", src, dst},
        {"encrypt", "Ravelin.clsTEA", "--min-key-length", "x", src, dst},
        {"decrypt", "Ravelin.clsTEA", "--ask-key", src, dst},  // no terminal to ask on
        {"typelib", "Ravelin.clsNothing"},
        {"host", path("no-such-script")},
    };
    for (const auto& args : cases) {
        const Outcome o = ravelin(args);
        EXPECT_EQ(o.status, 2) << ::testing::PrintToString(args);
        EXPECT_FALSE(o.err.empty()) << ::testing::PrintToString(args);
        // Checked for the cases that name no destination as well; a file here would mean that a
        // refused command had begun its work.
        EXPECT_FALSE(fs::exists(dst)) << ::testing::PrintToString(args);
    }
}

TEST_F(RavelinCommand, HelpRecommendsKeyFormsOtherThanKeyAndVersionPrints) {
    const Outcome help = ravelin({"encrypt", "--help"});
    EXPECT_EQ(help.status, 0);
    // The key forms that keep the key off the command line must stay visible in the help, beside
    // the warning about --key checked below.
    for (const char* option :
         {"--key-file", "--key-env", "--ask-key", "--min-key-length", "--overwrite"}) {
        EXPECT_THAT(help.out, HasSubstr(option));
    }
    EXPECT_THAT(help.out, HasSubstr("can be read by other users of this machine"));

    const Outcome top = ravelin({"--help"});
    EXPECT_EQ(top.status, 0);
    for (const char* command :
         {"list", "typelib", "encrypt", "decrypt", "host", "register", "unregister"}) {
        EXPECT_THAT(top.out, HasSubstr(command));
    }
    const Outcome version = ravelin({"--version"});
    EXPECT_EQ(version.status, 0);
    // The whole output must match, so nothing may follow the three numbers but the line break.
    EXPECT_TRUE(std::regex_match(version.out, std::regex("ravelin [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.out;
}

TEST_F(RavelinCommand, ListShowsIdentifierTabDescription) {
    const Outcome o = ravelin({"list"});
    ASSERT_EQ(o.status, 0);
    EXPECT_THAT(o.out, HasSubstr("Ravelin.clsBlowfish\t"));
    EXPECT_THAT(o.out, HasSubstr("Ravelin.clsTEA\t"));
    // The pattern covers the entire output: lines of an identifier, exactly one tab and a
    // description that is not empty. A tab inside a description would break scripts that split the
    // line, and this test with it.
    EXPECT_TRUE(std::regex_match(o.out, std::regex("(Ravelin\\.cls[A-Za-z0-9]+\t[^\t\n]+\n)+")))
        << o.out;
}

// The expected text for a class with the common set of members; the name appears in the class line
// and both interface lines, with one underscore for the default interface and two for the events.
// The identifiers are written out because a host may have stored them, so a renumbering must fail
// here.
std::string patternClassTypeInfo(const std::string& name) {
    return "class Ravelin." + name + "\n" + "  interface _" + name +
           " (default)\n"
           "    0x60030001 method DecryptByte(ByRef byteArray As Byte(), Optional ByRef Key As "
           "String)\n"
           "    0x60030002 method DecryptFile(ByRef SourceFile As String, ByRef DestFile As "
           "String, Optional ByRef Key As String)\n"
           "    0x60030003 method DecryptString(ByRef Text As String, Optional ByRef Key As "
           "String) As String\n"
           "    0x60030004 method EncryptByte(ByRef byteArray As Byte(), Optional ByRef Key As "
           "String)\n"
           "    0x60030005 method EncryptFile(ByRef SourceFile As String, ByRef DestFile As "
           "String, Optional ByRef Key As String)\n"
           "    0x60030006 method EncryptString(ByRef Text As String, Optional ByRef Key As "
           "String) As String\n"
           "    0x68030000 propput Key(ByRef Key As String)\n"
           "  interface __" +
           name +
           " (events)\n"
           "    0x00000001 event Progress(ByRef Percent As Long)\n";
}

TEST_F(RavelinCommand, TypeLibraryShowsInterfacesMembersAndDispatchIdentifiers) {
    for (const std::string name : {"clsTEA", "clsBlowfish"}) {
        const Outcome one = ravelin({"typelib", "Ravelin." + name});
        ASSERT_EQ(one.status, 0);
        // For one class the output is compared in full: the library line, a blank line and the
        // block, with nothing after it.
        EXPECT_EQ(one.out, "library Ravelin\n\n" + patternClassTypeInfo(name));
    }
    const Outcome all = ravelin({"typelib"});
    ASSERT_EQ(all.status, 0);
    // A blank line must follow this block because more classes come after it. The check for clsTEA
    // below does not ask for one, so it also holds for the last block.
    EXPECT_THAT(all.out, HasSubstr("\n\n" + patternClassTypeInfo("clsBlowfish") + "\n"));
    EXPECT_THAT(all.out, HasSubstr("\n\n" + patternClassTypeInfo("clsTEA")));
}

TEST_F(RavelinCommand, FileRoundTripsWithEveryKeyForm) {
    const std::string plain = sample(1000);
    const std::string src = write("plain", plain);
    const std::string key = "k\xC3\xA9y \xE2\x82\xAC";  // "kéy €", all in the code page
    struct Form {
        std::string name;
        std::vector<std::string> options;
        std::map<std::string, std::string> env;
    };
    // The two key files differ in their line break, and both must give the same key as --key. A
    // reader that dropped the LF alone would leave a carriage return in the second key.
    const std::vector<Form> forms = {
        {"--key", {"--key", key}, {}},
        {"--key-file with LF", {"--key-file", write("key-lf", key + "\n")}, {}},
        {"--key-file with CRLF", {"--key-file", write("key-crlf", key + "\r\n")}, {}},
        {"--key-env", {"--key-env", "RAVELIN_TEST_KEY"}, {{"RAVELIN_TEST_KEY", key}}},
    };
    for (const std::string progId : {"Ravelin.clsTEA", "Ravelin.clsBlowfish"}) {
        for (const auto& form : forms) {
            SCOPED_TRACE(progId + " " + form.name);
            // The commands run without --overwrite, so results of the previous form would make
            // them fail.
            fs::remove(path("enc"));
            fs::remove(path("dec"));
            std::vector<std::string> args{"encrypt", progId};
            args.insert(args.end(), form.options.begin(), form.options.end());
            args.insert(args.end(), {src, path("enc")});
            const Outcome e = ravelin(args, {}, form.env);
            ASSERT_EQ(e.status, 0) << e.err;
            EXPECT_EQ(e.err, "");                  // no progress bar without a terminal
            EXPECT_EQ(read("enc").size(), 1016u);  // 12 header bytes, zero fill to 8-byte blocks

            // Decryption uses --key whatever form encrypted the file. It succeeds only if that
            // form produced the same key, which using one form for both directions would not show.
            const Outcome d = ravelin({"decrypt", progId, "--key", key, path("enc"), path("dec")});
            ASSERT_EQ(d.status, 0) << d.err;
            EXPECT_EQ(read("dec"), plain);
        }
    }
}

TEST_F(RavelinCommand, KeysOutsideTheCodePageAreRefusedNotCollapsed) {
    const std::string src = write("plain", "abc");
    // The first key is valid UTF-8 with characters the code page lacks; the second is not UTF-8 at
    // all. Both must end in a message that names the code page.
    for (const std::vector<std::string>& keyOption :
         {std::vector<std::string>{"--key", "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87"},  // Cyrillic
          std::vector<std::string>{"--key-file", write("bad-utf8", "\xFF\xFE")}}) {
        std::vector<std::string> args{"encrypt", "Ravelin.clsBlowfish"};
        args.insert(args.end(), keyOption.begin(), keyOption.end());
        args.insert(args.end(), {src, path("enc")});
        const Outcome o = ravelin(args);
        EXPECT_EQ(o.status, 2);
        EXPECT_THAT(o.err, HasSubstr("Windows-1252"));
        EXPECT_FALSE(fs::exists(path("enc")));
    }
    // A key of code-page characters keeps them: "?" in their place is a different key.
    ASSERT_EQ(ravelin({"encrypt", "Ravelin.clsBlowfish", "--key", "\xC3\xA9\xE2\x82\xAC", src,
                       path("enc")})
                  .status,
              0);
    const Outcome collapsed =
        ravelin({"decrypt", "Ravelin.clsBlowfish", "--key", "??", path("enc"), path("dec")});
    // Had the two characters been turned into question marks when encrypting, this decryption
    // would succeed.
    EXPECT_EQ(collapsed.status, 1);
    EXPECT_EQ(collapsed.err, kSizeError + wrongKey(path("enc")));
}

// One check of a key on every surface that takes one: the command's key options, host scripts
// (a key argument, and the value put into Key) and the C++ helper keyFromUtf8 refuse what the
// classes would make "?" of, and take the rest, "??" included.
TEST_F(RavelinCommand, EverySurfaceRefusesTheSameKeys) {
    struct Key {
        std::string name;
        std::u16string text;
        bool fits;
    };
    const Key keys[] = {
        {"Chinese", u"\u4E2D\u6587", false},
        {"Japanese", u"\u65E5\u672C", false},
        {"Greek", u"\u03A9mega", false},
        {"a character beyond the BMP", u"\U0001F600", false},
        {"question marks", u"??", true},
        {"Latin-1 and the euro sign", u"Gr\u00FC\u00DF \u20AC", true},
    };
    const std::string src = write("plain", "abc");
    for (const Key& key : keys) {
        SCOPED_TRACE(key.name);
        const std::string utf8 = platform::utf8(key.text);
        fs::remove(path("enc"));
        const Outcome command = ravelin({"encrypt", "blowfish", "--key", utf8, src, path("enc")});
        EXPECT_EQ(command.status, key.fits ? 0 : 2) << command.err;
        EXPECT_EQ(fs::exists(path("enc")), key.fits);

        // Written as a host literal, quoted and escaped, so the script receives the same text that
        // the command line gets as UTF-8.
        const std::string literal = tools::formatLiteral(platform::Variant(key.text));
        // The script offers the key in three places: the Key property, an argument of Blowfish,
        // and an argument of DS2.
        const Outcome host = ravelin({"host"},
                                     "new b Ravelin.clsBlowfish\n"
                                     "put b Key " +
                                         literal +
                                         "\n"
                                         "call b EncryptString \"abc\" " +
                                         literal +
                                         "\n"
                                         "new d Ravelin.clsDS2\n"
                                         "call d EncryptString \"abc\" " +
                                         literal + "\n");
        // Errors raised by the classes are printed and the script goes on, so the status is 0 for
        // refused keys too.
        EXPECT_EQ(host.status, 0) << host.err;
        const auto refusals = lines(host.out, "error 5 \"Invalid procedure call or argument\"");
        // A key that does not fit is refused in all three places. One that fits gives two results,
        // from the two EncryptString calls, since the put prints nothing.
        EXPECT_EQ(refusals, key.fits ? 0 : 3) << host.out;
        EXPECT_EQ(lines(host.out, "result "), key.fits ? 2 : 0) << host.out;

        // errorOf gives the error the call raised, or nothing when it returned normally.
        const auto helper = platform::testing::errorOf([&] { ravelin::keyFromUtf8(utf8); });
        EXPECT_EQ(helper.has_value(), !key.fits);
        if (helper) {
            EXPECT_EQ(helper->number(), platform::errc::kInvalidCall);
        }
    }
}

TEST_F(RavelinCommand, ExistingDestinationNeedsOverwriteAndSurvivesAFailedDecrypt) {
    const std::string src = write("plain", sample(300));
    ASSERT_EQ(
        ravelin({"encrypt", "Ravelin.clsBlowfish", "--key", "right", src, path("enc")}).status, 0);
    const std::string precious = "an earlier file that must survive";
    const std::string dst = write("dest", precious);

    const Outcome refused =
        ravelin({"decrypt", "Ravelin.clsBlowfish", "--key", "right", path("enc"), dst});
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr("--overwrite"));
    // A single line: the command's refusal stands alone, with no error of the class before it.
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1);
    EXPECT_EQ(read("dest"), precious);

    // The variable hides the helper of the same name, which is why the check below calls it with
    // its full namespace.
    const Outcome wrongKey = ravelin(
        {"decrypt", "Ravelin.clsBlowfish", "--key", "wrong", "--overwrite", path("enc"), dst});
    EXPECT_EQ(wrongKey.status, 1);
    EXPECT_EQ(wrongKey.err, kSizeError + ravelin::testing::wrongKey(path("enc")));
    // --overwrite was given and the old file still survives, so the destination may be replaced
    // only after the decryption has succeeded.
    EXPECT_EQ(read("dest"), precious);

    const Outcome replaced = ravelin(
        {"decrypt", "Ravelin.clsBlowfish", "--key", "right", "--overwrite", path("enc"), dst});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(read("dest"), sample(300));
}

TEST_F(RavelinCommand, MissingSourceIsTheClassError) {
    // With two file names the class's own EncryptFile finds that the source is missing, and its
    // error is shown. --default-key is there because encrypt insists on a key option.
    const Outcome file =
        ravelin({"encrypt", "Ravelin.clsTEA", "--default-key", path("absent"), path("out")});
    EXPECT_EQ(file.status, 1);
    EXPECT_EQ(file.err,
              "error -2147221504 \"Error in TEA EncryptFile procedure (Source file does not "
              "exist).\"\nravelin: " +
                  path("absent") + ": no such file\n");
    EXPECT_FALSE(fs::exists(path("out")));

    // With - as the destination the byte operation is used, so the file is read outside the class
    // and the error is a different one. Decrypt needs no key option.
    const Outcome stream = ravelin({"decrypt", "Ravelin.clsTEA", path("absent"), "-"});
    EXPECT_EQ(stream.status, 1);
    EXPECT_EQ(stream.err,
              "error 53 \"File not found\"\nravelin: " + path("absent") + ": no such file\n");
}

TEST_F(RavelinCommand, StandardStreamsGoThroughTheByteOperation) {
    const std::string plain = sample(5000);
    const Outcome enc = ravelin({"encrypt", "Ravelin.clsTEA", "--key", "stream", "-", "-"}, plain);
    ASSERT_EQ(enc.status, 0) << enc.err;
    // 5000 bytes and the 12 header bytes make 5012, filled up to the next multiple of 8.
    EXPECT_EQ(enc.out.size(), 5016u);
    write("enc", enc.out);

    const Outcome toStdout =
        ravelin({"decrypt", "Ravelin.clsTEA", "--key", "stream", path("enc"), "-"});
    ASSERT_EQ(toStdout.status, 0) << toStdout.err;
    EXPECT_EQ(toStdout.out, plain);

    // File to stream and stream to file are both tried, since either end can be - by itself.
    const Outcome fromStdin =
        ravelin({"decrypt", "Ravelin.clsTEA", "--key", "stream", "-", path("dec")}, enc.out);
    ASSERT_EQ(fromStdin.status, 0) << fromStdin.err;
    EXPECT_EQ(fromStdin.out, "");
    EXPECT_EQ(read("dec"), plain);

    const Outcome wrong =
        ravelin({"decrypt", "Ravelin.clsTEA", "--key", "other", "-", "-"}, enc.out);
    EXPECT_EQ(wrong.status, 1);
    // Nothing may reach standard output before the result is known to be good; a program reading
    // the pipe could not take it back.
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err, "error -2147221504 \"Incorrect size descriptor in TEA decryption\"\n" +
                             wrongKey("standard input"));
}

// A filter: without SOURCE and DEST, standard input goes to standard output, unless standard
// input is a terminal, where nobody means to type the data.
TEST_F(RavelinCommand, WithoutSourceAndDestItIsAFilter) {
    const std::string plain = sample(3000);
    const Outcome enc = ravelin({"encrypt", "tea", "--key", "k"}, plain);
    ASSERT_EQ(enc.status, 0) << enc.err;
    const Outcome dec = ravelin({"decrypt", "tea", "--key", "k"}, enc.out);
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(dec.out, plain);

    // Standard output, descriptor 1, goes to a file, so standard input is what makes the command
    // refuse. The message appears on the terminal, and the file stays empty.
    const Outcome typed =
        runRavelinOnTerminal({{"decrypt", "tea", "--key", "k"}, {{1, path("out")}}, {}});
    EXPECT_EQ(typed.status, 2);
    EXPECT_THAT(typed.out, HasSubstr("expected SOURCE DEST (or - - to read a terminal)"));
    EXPECT_EQ(read("out"), "");
}

// More than the spool keeps in memory: standard input goes to a temporary file, and streams
// through the class's byte operation from there to standard output.
TEST_F(RavelinCommand, LargeStreamsGoThroughFilesWithTheSameBytes) {
    const std::string plain = sample((20u << 20) + 3);
    const Outcome enc =
        ravelin({"encrypt", "Ravelin.clsBlowfish", "--key", "stream", "-", "-"}, plain);
    ASSERT_EQ(enc.status, 0) << enc.err;
    // The length is 3 more than a multiple of 8. With the 12 header bytes that is 15, filled up to
    // 16, so the growth is 13.
    EXPECT_EQ(enc.out.size(), plain.size() + 13);
    const Outcome dec =
        ravelin({"decrypt", "Ravelin.clsBlowfish", "--key", "stream", "-", "-"}, enc.out);
    ASSERT_EQ(dec.status, 0) << dec.err;
    // A plain comparison keeps a failure from printing 20 MiB of data.
    EXPECT_TRUE(dec.out == plain);
    const Outcome wrong =
        ravelin({"decrypt", "Ravelin.clsBlowfish", "--key", "other", "-", path("dec")}, enc.out);
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err,
              std::string(kSizeError) + "ravelin: standard input: wrong key or damaged data\n");
    EXPECT_FALSE(fs::exists(path("dec")));
}

// The classes whose "-" goes through a string operation or a byte operation of their own, and
// Serpent's files, stream too: with the bytes that the in-memory road gives small input.
TEST_F(RavelinCommand, LargeStreamsOfTheOtherSurfacesGiveTheInMemoryBytes) {
    const std::string plain = sample((3u << 20) + 5);
    const std::string source = write("plain", plain);
    // Expects status 0 and returns standard output, so each use below checks the success of its
    // command as well.
    const auto run = [&](std::vector<std::string> args, const std::string& input = {}) {
        const Outcome o = ravelin(std::move(args), input);
        EXPECT_EQ(o.status, 0) << o.err;
        return o.out;
    };
    // Serpent's blocks stand alone: the whole is its pieces of under a MiB, each in memory.
    const std::string serpent = run({"encrypt", "serpent", "--key", "k", "-", "-"}, plain);
    std::string pieces;
    // Pieces of 524288 bytes are whole blocks, so cutting there changes no block. There are six
    // full pieces and one of 5 bytes, which gets the same zero fill as the end of the whole
    // stream.
    for (std::size_t at = 0; at < plain.size(); at += 1u << 19)
        pieces += run({"encrypt", "serpent", "--key", "k", "-", "-"}, plain.substr(at, 1u << 19));
    EXPECT_TRUE(serpent == pieces);
    run({"encrypt", "serpent", "--key", "k", source, path("serpent")});
    EXPECT_TRUE(read("serpent") == serpent);
    // The last block holds 5 bytes of data and 11 zeros. This format stores no length, so the
    // zeros come back with the text.
    const std::string back = run({"decrypt", "serpent", "--key", "k", path("serpent"), "-"});
    EXPECT_TRUE(back == plain + std::string(11, '\0')) << "the zero fill of the last block";

    // Rijndael's file and string operations make the same bytes.
    const std::string rijndael = run({"encrypt", "rijndael", "--key", "k", "-", "-"}, plain);
    run({"encrypt", "rijndael", "--key", "k", source, path("rijndael")});
    EXPECT_TRUE(read("rijndael") == rijndael);
    EXPECT_TRUE(run({"decrypt", "rijndael", "--key", "k", "-", "-"}, rijndael) == plain);
    // A wrong key is no error for this class: the output is empty and the status is still 0, as
    // run() expects.
    EXPECT_EQ(run({"decrypt", "rijndael", "--key", "wrong", "-", "-"}, rijndael), "");

    // DS2's byte operations add no space, as its file operations do.
    const std::string ds2 = run({"encrypt", "ds2", "--key", "k", "-", "-"}, plain);
    // The stream must be exactly five bytes longer than its input; one added space would show
    // here.
    EXPECT_EQ(ds2.size(), plain.size() + 5);
    EXPECT_TRUE(run({"decrypt", "ds2", "--key", "k", "-", "-"}, ds2) == plain);
    // The file operation must accept what the byte operation made, so the two are crossed here.
    write("ds2", ds2);
    run({"decrypt", "ds2", "--key", "k", path("ds2"), path("ds2.back")});
    EXPECT_TRUE(read("ds2.back") == plain);
}

// Sources longer than a format can hold are refused before they are read (these files have no
// blocks on the disk), with the class's error and a line of ours with the limit.
TEST_F(RavelinCommand, SourcesBeyondTheFormatsLimitAreRefusedWithTheLimit) {
    const std::string big = write("big", "");
    // One byte over the limit. 2147483628 bytes and the 12 header bytes make 2147483640, a
    // multiple of 8; one byte more would be filled up to 2147483648, which a signed 32-bit number
    // cannot hold.
    fs::resize_file(big, 2147483629);
    const Outcome framed =
        ravelin({"encrypt", "Ravelin.clsBlowfish", "--key", "k", big, path("o")});
    EXPECT_EQ(framed.status, 1);
    EXPECT_EQ(framed.err, "error 6 \"Overflow\"\nravelin: " + big +
                              ": 2147483629 bytes, more than the 2147483628 bytes this class can "
                              "encrypt\n");
    // The same file is also over the smaller limit of this class. Its EncryptFile answers False
    // instead of raising an error, so the first line has no error number.
    const Outcome rijndael =
        ravelin({"encrypt", "Ravelin.clsRijndael", "--key", "k", big, path("o")});
    EXPECT_EQ(rijndael.status, 1);
    EXPECT_EQ(rijndael.err, "ravelin: EncryptFile returned False\nravelin: " + big +
                                ": 2147483629 bytes, more than the 1073741821 bytes this class "
                                "can encrypt\n");
    // The size is now 5368709120 bytes, for the decrypting side, whose limit counts ciphertext and
    // so differs from the one for plain data.
    fs::resize_file(big, 5ull << 30);
    const Outcome decrypt =
        ravelin({"decrypt", "Ravelin.clsTwofish", "--key", "k", big, path("o")});
    EXPECT_EQ(decrypt.status, 1);
    EXPECT_EQ(
        decrypt.err,
        "error -2147221504 \"Incorrect size descriptor in Twofish decryption\"\nravelin: " + big +
            ": 5368709120 bytes, more than the 2147483664 bytes this class can "
            "decrypt\n");
    EXPECT_FALSE(fs::exists(path("o")));
}

TEST_F(RavelinCommand, HostReadsItsScriptFromStandardInput) {
    // The - leaves the key out, so the class uses its own. $b is passed by reference, so the print
    // shows the decrypted bytes and not the value that was set.
    const std::string script =
        "new t Ravelin.clsTEA\n"
        "set $b hex:530EFD97C3705431FA51D6AEFE40BFC9\n"
        "call t DecryptByte $b -\n"
        "print $b\n";
    // The 16 bytes of input hold 12 header bytes, 3 bytes of text and 1 of fill, so three bytes
    // are printed. The events come first because they are raised during the call.
    const std::string expected =
        "event Progress i32:0\nevent Progress i32:50\nevent Progress i32:100\nhex:616263\n";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"host"}, {"host", "-"}}) {
        const Outcome o = ravelin(args, script);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, expected);
        EXPECT_EQ(o.err, "");
    }
    // The first line is good, so the number in the message must be that of the second. A malformed
    // line stops the script with status 2, unlike an error raised by a class.
    const Outcome malformed = ravelin({"host"}, "new t Ravelin.clsTEA\nfrob t\n");
    EXPECT_EQ(malformed.status, 2);
    EXPECT_THAT(malformed.err, HasSubstr("line 2"));
}

TEST_F(RavelinCommand, RegisterAndUnregisterRunTheLibraryEntryPoints) {
    const fs::path folder = dir_ / "data" / "component-registry";
    const Outcome reg = ravelin({"register"});
    ASSERT_EQ(reg.status, 0) << reg.err;
    for (const char* progId : {"Ravelin.clsTEA", "Ravelin.clsBlowfish"}) {
        // The lookup is made in the test's own process, so it finds what the command left in the
        // registry and not something the command kept in memory.
        const auto entry = platform::findRegistration(progId);
        ASSERT_TRUE(entry) << progId;
        EXPECT_TRUE(fs::is_regular_file(entry->library)) << entry->library;
    }
    // Follows a successful register, so the absence checked below is the work of unregister.
    const Outcome unreg = ravelin({"unregister"});
    ASSERT_EQ(unreg.status, 0) << unreg.err;
    EXPECT_FALSE(platform::findRegistration("Ravelin.clsTEA"));
    EXPECT_FALSE(platform::findRegistration("Ravelin.clsBlowfish"));
}

// Classes with other surfaces, served by a library of test doubles through registration.
TEST_F(RavelinCommand, BooleanFileOperationsTakeOverwriteAndReportFalse) {
    registerDoubles();
    const std::string src = write("plain", "payload");
    const std::string dst = write("dest", "earlier");

    const Outcome refused = ravelin({"encrypt", "Doubles.clsFlagFile", "--key", "k", src, dst});
    EXPECT_EQ(refused.status, 1);
    // The class is asked to write and answers False; the command must turn that answer into a
    // failure, as no error is raised.
    EXPECT_THAT(refused.err, HasSubstr("EncryptFile returned False"));
    EXPECT_EQ(read("dest"), "earlier");

    const Outcome replaced =
        ravelin({"encrypt", "Doubles.clsFlagFile", "--key", "k", "--overwrite", src, dst});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    std::string expected = "payload";
    // The double combines each byte with the key by exclusive or, so the expected ciphertext can
    // be worked out here for a key of one character.
    for (char& c : expected) c ^= 'k';
    EXPECT_EQ(read("dest"), expected);

    // The byte operation takes its key as code-page bytes.
    const Outcome stream =
        ravelin({"decrypt", "Doubles.clsFlagFile", "--key", "\xC3\xA9", "-", "-"}, "ab");
    EXPECT_EQ(stream.status, 0) << stream.err;
    // The key is two bytes in UTF-8 but the single byte E9 in the code page. Both input bytes are
    // combined with E9; a key passed on as UTF-8 would give a different second byte.
    EXPECT_EQ(stream.out, (std::string{char('a' ^ '\xE9'), char('b' ^ '\xE9')}));
}

TEST_F(RavelinCommand, TextOnlyClassesServeStreamsAndFilesInMemory) {
    registerDoubles();
    const std::string bytes = sample(256);
    const Outcome enc = ravelin({"encrypt", "Doubles.clsTextOnly", "--key", "k", "-", "-"}, bytes);
    ASSERT_EQ(enc.status, 0) << enc.err;
    // This double uses exclusive or as well, so the stream must come through its text operation
    // with every byte value unchanged by a conversion.
    std::string expected = bytes;
    for (char& c : expected) c ^= 'k';
    EXPECT_EQ(enc.out, expected);

    write("enc", enc.out);
    // The class has no file operation, so the command reads and writes the files itself around the
    // text operation.
    const Outcome dec =
        ravelin({"decrypt", "Doubles.clsTextOnly", "--key", "k", path("enc"), path("dec")});
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(read("dec"), bytes);
}

TEST_F(RavelinCommand, MinKeyLengthSetsKeyFirstThenRunsWithoutKeyArgument) {
    registerDoubles();
    const Outcome o = ravelin(
        {"encrypt", "Doubles.clsMinKey", "--min-key-length", "192", "--key", "abc", "-", "-"}, "x");
    ASSERT_EQ(o.status, 0) << o.err;
    // 192 bits is the enumeration's TWOFISH_196.
    EXPECT_EQ(o.out, "minimum 196 key abc argument omitted");

    // The minimum length is set together with a key text, so the option makes no sense with the
    // class's own key. Both ways of giving no text are refused.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"encrypt", "Doubles.clsMinKey", "--min-key-length", "192",
                                   "--default-key", "-", "-"},
          {"encrypt", "Doubles.clsMinKey", "--min-key-length", "192", "-", "-"}}) {
        const Outcome noKey = ravelin(args, "x");
        EXPECT_EQ(noKey.status, 2);
        // An empty line would mean that the message has an empty part.
        EXPECT_THAT(noKey.err, Not(HasSubstr("\n\n")));
    }
    // 196 is the number the class uses for 192 bits, yet the option counts bits and must not
    // accept it. The others are zero, a length between the steps, one above the largest, and a
    // negative number.
    for (const char* refused : {"196", "0", "100", "512", "-64"}) {
        const Outcome o = ravelin(
            {"encrypt", "Doubles.clsMinKey", "--min-key-length", refused, "--key", "k", "-", "-"},
            "x");
        EXPECT_EQ(o.status, 2) << refused;
        EXPECT_EQ(o.out, "") << refused;
        EXPECT_THAT(o.err, HasSubstr("64, 128, 192 or 256")) << refused;
    }
}

TEST_F(RavelinCommand, ClassesWithoutCipherOperationsAreRefused) {
    registerDoubles();
    const std::string src = write("plain", "x");
    const Outcome o = ravelin({"encrypt", "Doubles.clsNoCipher", "--key", "k", src, path("out")});
    // Naming a class that cannot do the work is a usage error, so the status is 2 and not the 1 of
    // a failed operation.
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "ravelin: Doubles.clsNoCipher has no Encrypt operation\n");
    EXPECT_FALSE(fs::exists(path("out")));
}

// On a terminal: the progress bar, the refusal of binary output, and the key prompt.
TEST_F(RavelinCommand, ProgressBarOnlyOnATerminalAndOnlyForLastingWork) {
    // 5 MiB, enough work for the bar to appear.
    const std::string src = write("plain", sample(5u << 20));
    const Outcome o = runRavelinOnTerminal(
        {{"encrypt", "Ravelin.clsBlowfish", "--key", "k", src, path("enc")}, {}, {}});
    EXPECT_EQ(o.status, 0) << o.out;
    // Bytes of the source, every whole percent, and a finished line at the end.
    EXPECT_THAT(o.out, HasSubstr("0 B / 5.0 MiB    0%"));
    // The bar has 20 cells of 5 percent each, so half of the source fills ten. The bytes shown are
    // those read from the source, not those written.
    EXPECT_THAT(o.out, HasSubstr("[##########..........]  2.5 MiB / 5.0 MiB   50%"));
    EXPECT_THAT(o.out, HasSubstr("[####################]  5.0 MiB / 5.0 MiB  100%"));
    EXPECT_THAT(o.out,
                ::testing::ContainsRegex("100%   [0-9.]+ [KMG]?i?B/s   in [0-9]+:[0-9][0-9]"));
    // The last redraw clears the rest of its line and then ends it, so what follows starts on a
    // new line. The terminal turns the line break into \r\n.
    EXPECT_THAT(o.out, ::testing::EndsWith("\x1B[K\r\n"));

    // 16-bit Progress events drive it the same way.
    registerDoubles();
    const Outcome text = runRavelinOnTerminal(
        {{"encrypt", "Doubles.clsTextOnly", "--default-key", src, path("text")}, {}, {}});
    EXPECT_EQ(text.status, 0) << text.out;
    EXPECT_THAT(text.out, HasSubstr("100%"));

    // Work of the same size draws nothing when standard error is not a terminal, which keeps
    // captured errors clean.
    const Outcome piped =
        ravelin({"decrypt", "Ravelin.clsBlowfish", "--key", "k", path("enc"), path("dec")});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");

    // Work that is over at once draws nothing; neither does work whose result is shown on the
    // same terminal, where the line would run into it.
    write("small", "twelve bytes");
    const Outcome small = runRavelinOnTerminal(
        {{"encrypt", "Ravelin.clsBlowfish", "--key", "k", path("small"), path("small.enc")},
         {},
         {}});
    EXPECT_EQ(small.status, 0) << small.out;
    EXPECT_EQ(small.out, "");
    // Text is needed here because decrypted data is shown on a terminal only when it is text. It
    // is as long as the earlier file, so a bar would have had the time to appear.
    std::string lines;
    while (lines.size() < (5u << 20)) lines += "line of text\n";
    write("lines", lines);
    ASSERT_EQ(ravelin({"encrypt", "tea", "--key", "k", path("lines"), path("lines.enc")}).status,
              0);
    const Outcome shown =
        runRavelinOnTerminal({{"decrypt", "tea", "--key", "k", path("lines.enc"), "-"}, {}, {}});
    EXPECT_EQ(shown.status, 0);
    EXPECT_THAT(shown.out, ::testing::StartsWith("line of text\r\nline of text\r\n"));
    // The text itself has no percent sign, so one in the output could only come from a bar.
    EXPECT_THAT(shown.out, Not(HasSubstr("%")));
}

TEST_F(RavelinCommand, BinaryOutputToATerminalIsRefused) {
    const std::string src = write("plain", "abc");
    // Neither output stream is redirected, so the message is found in the same captured text as
    // anything the command might have written.
    const Outcome o =
        runRavelinOnTerminal({{"encrypt", "Ravelin.clsTEA", "--key", "k", src, "-"}, {}, {}});
    EXPECT_EQ(o.status, 2);
    EXPECT_THAT(o.out, HasSubstr("terminal"));
    EXPECT_THAT(o.out, Not(HasSubstr("\x53\x0E")));
}

TEST_F(RavelinCommand, AskKeyPromptsWithoutEchoAndConfirmsWhenEncrypting) {
    const std::string src = write("plain", sample(64));
    // Encrypting asks twice, since a mistyped key would make a file that nobody can open. Each
    // pair is the prompt to wait for and the answer to type.
    const std::vector<std::pair<std::string, std::string>> twice = {{"Key: ", "s3cret"},
                                                                    {"Repeat the key: ", "s3cret"}};
    const Outcome enc = runRavelinOnTerminal(
        {{"encrypt", "Ravelin.clsTEA", "--ask-key", src, path("enc")}, {}, twice});
    EXPECT_EQ(enc.status, 0) << enc.out;
    // The terminal's output would contain the key if echo had stayed on at either prompt.
    EXPECT_THAT(enc.out, Not(HasSubstr("s3cret")));

    // Decrypting asks once: a wrong key does no lasting harm there, and a second prompt would be
    // left without an answer.
    const Outcome dec =
        runRavelinOnTerminal({{"decrypt", "Ravelin.clsTEA", "--ask-key", path("enc"), path("dec")},
                              {},
                              {{"Key: ", "s3cret"}}});
    EXPECT_EQ(dec.status, 0) << dec.out;
    EXPECT_EQ(read("dec"), sample(64));

    const Outcome differ =
        runRavelinOnTerminal({{"encrypt", "Ravelin.clsTEA", "--ask-key", src, path("enc2")},
                              {},
                              {{"Key: ", "one"}, {"Repeat the key: ", "two"}}});
    // Two different answers are treated as a usage error, before the destination is created.
    EXPECT_EQ(differ.status, 2);
    EXPECT_FALSE(fs::exists(path("enc2")));

    // Nobody is asked for a key for a command that cannot run.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"decrypt", "Ravelin.clsNothing", "--ask-key", path("enc"),
                                   path("x")},
          {"decrypt", "Ravelin.clsTEA", "--ask-key", "--min-key-length", "128", path("enc"),
           path("x")},
          {"decrypt", "Ravelin.clsTEA", "--ask-key", path("enc"), path("dec")}}) {
        // No answers are prepared. The class does not exist, or it takes no minimum length, or the
        // destination is there from the decryption above and --overwrite is missing.
        const Outcome o = runRavelinOnTerminal({args, {}, {}});
        // The status is left open because the cases differ: an existing destination gives 1, the
        // bad arguments give 2.
        EXPECT_NE(o.status, 0) << ::testing::PrintToString(args);
        EXPECT_THAT(o.out, Not(HasSubstr("Key:"))) << ::testing::PrintToString(args);
    }
}

}  // namespace
}  // namespace ravelin::testing
