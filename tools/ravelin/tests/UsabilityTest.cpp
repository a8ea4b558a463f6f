// What users of file-encryption tools expect of the command: a key on purpose, names typed as
// people type them, help that tells the truth, errors that say what to do, and readable output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "CommandFixture.h"

namespace ravelin::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Splits at each \n and drops it. A final newline adds no empty entry, and empty text gives an
// empty vector. A \r before the \n stays in the line, which the terminal test has to allow for.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
}

// Covers the three ways to ask: no key option is refused, --default-key alone works, and
// --default-key together with --key is refused because the two contradict each other.
TEST_F(RavelinCommand, EncryptWithoutAKeyIsRefusedUnlessTheDefaultKeyIsAskedFor) {
    const std::string src = write("plain", sample(100));
    const Outcome refused = ravelin({"encrypt", "Ravelin.clsTEA", src, path("enc")});
    EXPECT_EQ(refused.status, 2);
    EXPECT_THAT(refused.err, HasSubstr("--key-file"));
    EXPECT_THAT(refused.err, HasSubstr("--default-key"));
    // The refusal has to come before DEST is created, not after an empty file has been left there.
    EXPECT_FALSE(fs::exists(path("enc")));

    const Outcome meant = ravelin({"encrypt", "Ravelin.clsTEA", "--default-key", src, path("enc")});
    // An assertion, because the decryptions below need the file this makes.
    ASSERT_EQ(meant.status, 0) << meant.err;
    // Files made with the default key stay readable, with or without saying so.
    for (const std::vector<std::string>& keyOptions :
         {std::vector<std::string>{}, std::vector<std::string>{"--default-key"}}) {
        std::vector<std::string> args{"decrypt", "Ravelin.clsTEA"};
        args.insert(args.end(), keyOptions.begin(), keyOptions.end());
        // The second round writes to the same "dec" as the first, which needs --overwrite.
        args.insert(args.end(), {"--overwrite", path("enc"), path("dec")});
        const Outcome d = ravelin(args);
        ASSERT_EQ(d.status, 0) << d.err;
        EXPECT_EQ(read("dec"), sample(100));
    }
    const Outcome both =
        ravelin({"encrypt", "Ravelin.clsTEA", "--default-key", "--key", "k", src, path("e2")});
    EXPECT_EQ(both.status, 2);
    // A name of its own, since "enc" exists by now and would say nothing about this call.
    EXPECT_FALSE(fs::exists(path("e2")));
}

// Each case is one mistake in an otherwise plausible command line, and the whole of standard error
// is compared, so an additional line would fail it too.
TEST_F(RavelinCommand, MisspellingsGetTheNearestSuggestion) {
    const std::string src = write("plain", "abc");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // A near miss gets a suggestion, while "frobnicate" and "Other.clsNothingLikeIt" resemble
    // nothing and get a pointer to the list instead. An option is quoted without its value
    // (--key-fle=x is reported as --key-fle), and a short class name is answered with the full
    // identifier.
    const Case cases[] = {
        {{"encrpyt", "tea", src, path("out")},
         "ravelin: unknown command \"encrpyt\"; did you mean encrypt?\n"},
        {{"lst"}, "ravelin: unknown command \"lst\"; did you mean list?\n"},
        {{"frobnicate"}, "ravelin: unknown command \"frobnicate\" (ravelin --help lists them)\n"},
        {{"encrypt", "tea", "--key", "k", "--ovewrite", src, path("out")},
         "ravelin: unknown option --ovewrite; did you mean --overwrite?\n"},
        {{"decrypt", "tea", "--key-fle=x", src, path("out")},
         "ravelin: unknown option --key-fle; did you mean --key-file?\n"},
        {{"encrypt", "Ravelin.clsBlowfsh", "--key", "k", src, path("out")},
         "ravelin: no class Ravelin.clsBlowfsh; did you mean Ravelin.clsBlowfish?\n"},
        {{"encrypt", "twofsh", "--key", "k", src, path("out")},
         "ravelin: no class twofsh; did you mean Ravelin.clsTwofish?\n"},
        {{"typelib", "Ravelin.clsSerpnet"},
         "ravelin: no class Ravelin.clsSerpnet; did you mean Ravelin.clsSerpent?\n"},
        {{"encrypt", "Other.clsNothingLikeIt", "--key", "k", src, path("out")},
         "ravelin: no class Other.clsNothingLikeIt (ravelin list shows the classes)\n"},
    };
    for (const Case& c : cases) {
        const Outcome o = ravelin(c.args);
        EXPECT_EQ(o.status, 2) << ::testing::PrintToString(c.args);
        EXPECT_EQ(o.err, c.message);
        EXPECT_FALSE(fs::exists(path("out")));
    }
}

// The file is encrypted once under a short name and decrypted under five spellings. The plaintext
// comes back only if each of them finds the same class.
TEST_F(RavelinCommand, IdentifiersIgnoreCaseAndShortNamesWork) {
    const std::string src = write("plain", sample(300));
    ASSERT_EQ(ravelin({"encrypt", "blowfish", "--key", "k", src, path("enc")}).status, 0);
    for (const std::string name : {"Ravelin.clsBlowfish", "RAVELIN.CLSBLOWFISH", "clsBlowfish",
                                   "BlowFish", "ravelin.clsblowfish"}) {
        // With "-" as DEST the plaintext goes to standard output, so no round depends on a file
        // left by another.
        const Outcome d = ravelin({"decrypt", name, "--key", "k", path("enc"), "-"});
        EXPECT_EQ(d.status, 0) << name << d.err;
        EXPECT_EQ(d.out, sample(300)) << name;
    }
    EXPECT_EQ(ravelin({"typelib", "tea"}).out, ravelin({"typelib", "Ravelin.clsTEA"}).out);
}

TEST_F(RavelinCommand, ListIsSortedAndWarnsOfClassesWithoutChecks) {
    const Outcome o = ravelin({"list"});
    ASSERT_EQ(o.status, 0);
    const auto all = lines(o.out);
    // One line per class, so adding or removing a listed class means changing this number.
    EXPECT_EQ(all.size(), 13u);
    EXPECT_TRUE(std::ranges::is_sorted(all)) << o.out;
    // The classes whose formats cannot tell a wrong key say so where users look.
    for (const std::string& line : all) {
        // The identifier is the part before the first tab. Without a tab, find() gives npos and
        // substr() returns the whole line.
        const std::string progId = line.substr(0, line.find('\t'));
        // The one class exempt from carrying the integrity note.
        if (progId == "Ravelin.clsECG") continue;
        EXPECT_THAT(line, HasSubstr("integrity")) << line;
    }
}

// The advice about keys must appear in the help of the three commands looped over first and must
// be absent from the others, where it would only mislead.
TEST_F(RavelinCommand, HelpTellsTheTruthOfEachCommand) {
    const char* kKeyAdvice = "can be read by other users of this machine";
    for (const char* command : {"encrypt", "decrypt", "identify"}) {
        const Outcome help = ravelin({command, "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_THAT(help.out, HasSubstr(kKeyAdvice)) << command;
        EXPECT_THAT(help.out, HasSubstr("Exit status")) << command;
    }
    // The first entry spells out its type because the element type of the list cannot be deduced
    // from the bare braces that follow.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                                 {"list", "--help"},
                                                 {"typelib", "--help"},
                                                 {"host", "--help"},
                                                 {"register", "--help"}}) {
        const Outcome help = ravelin(args);
        EXPECT_EQ(help.status, 0);
        EXPECT_THAT(help.out, Not(HasSubstr(kKeyAdvice))) << ::testing::PrintToString(args);
    }
    const Outcome host = ravelin({"host", "--help"});
    // Samples of the script statements and literal forms that the help of host has to document;
    // new syntax can be added here.
    for (const char* statement :
         {"new OBJ PROGID", "set $VAR VALUE", "put OBJ PROPERTY [ARG...] VALUE",
          "call OBJ MEMBER [ARG...]", "print $VAR", "hex:", "i32:N", "bool:true"}) {
        EXPECT_THAT(host.out, HasSubstr(statement));
    }
    const Outcome encrypt = ravelin({"encrypt", "--help"});
    EXPECT_THAT(encrypt.out, HasSubstr("64, 128, 192 or 256"));
    EXPECT_THAT(encrypt.out, HasSubstr("--output-dir DIR SOURCE..."));
    EXPECT_THAT(encrypt.out, HasSubstr("--default-key"));
    EXPECT_THAT(ravelin({"--help"}).out, HasSubstr("integrity"));
}

// On a terminal, help fits its width (80 columns where the terminal does not say), without the
// parser's notes, and says once which key options exclude one another.
TEST_F(RavelinCommand, HelpOnATerminalIsWrappedAndPlain) {
    for (const char* command : {"encrypt", "decrypt", "identify"}) {
        const Outcome help = runRavelinOnTerminal({{command, "--help"}, {}, {}});
        EXPECT_EQ(help.status, 0);
        for (const std::string& line : lines(help.out)) {
            // 80 columns and one more: the terminal turns \n into \r\n, and lines() removes only
            // the \n.
            EXPECT_LE(line.size(), 81u) << command << ": " << line;  // with its \r
        }
        // These three words are the parser's own annotations, which must not reach the reader.
        EXPECT_THAT(help.out, Not(HasSubstr("Excludes")));
        EXPECT_THAT(help.out, Not(HasSubstr("POSITIVE")));
        EXPECT_THAT(help.out, Not(HasSubstr("REQUIRED")));
        const std::string once = "--key, --key-file, --key-env and --ask-key exclude one another.";
        EXPECT_THAT(help.out, HasSubstr(once)) << command;
        // The first and last occurrence coincide only when there is exactly one. The check above
        // has already shown that the word is present, so two failed searches cannot pass as equal.
        EXPECT_EQ(help.out.find("exclude"), help.out.rfind("exclude")) << command;
    }
}

// Where the two lines of a failure come from: the class's error, then ours.
TEST_F(RavelinCommand, FailuresNameTheLikelyCauseAndThePath) {
    const std::string plain = write("plain", sample(1000));
    ASSERT_EQ(ravelin({"encrypt", "tea", "--key", "k", plain, path("enc")}).status, 0);
    // Keeps 13 bytes of the ciphertext, far fewer than 1000 bytes of plaintext need, to stand for
    // a truncated file.
    write("cut", read("enc").substr(0, 13));
    fs::create_directory(path("folder"));
    // 40000 bytes, above the 32768 that the expected message names as the most this class takes.
    write("long-key", std::string(40000, 'k'));
    write("tiny", "abc");
    write("existing", "earlier");
    struct Case {
        std::vector<std::string> args;
        std::string firstLine, cause;
    };
    // The tea cases raise an error, which becomes the first line; the ds2 cases merely answer
    // False, so the first line can only say that. In both, the second line has to supply the cause
    // and the path. For a missing folder it names the folder, although the class's own error
    // speaks of a file.
    const Case cases[] = {
        {{"decrypt", "tea", "--key", "x", path("enc"), path("out")},
         "error -2147221504 \"Incorrect size descriptor in TEA decryption\"",
         path("enc") + ": wrong key or damaged data"},
        {{"decrypt", "tea", "--key", "k", path("cut"), path("out")},
         "error 9 \"Subscript out of range\"",
         path("cut") + ": the ciphertext is truncated"},
        {{"decrypt", "tea", "--key", "k", path("enc"), path("missing/out")},
         "error 53 \"File not found\"",
         path("missing") + ": no such folder"},
        {{"encrypt", "ds2", "--key-file", path("long-key"), plain, path("out")},
         "ravelin: EncryptFile returned False",
         "a key over 32768 bytes, more than this class takes"},
        {{"decrypt", "ds2", "--key", "k", path("tiny"), path("out")},
         "ravelin: DecryptFile returned False",
         path("tiny") + ": wrong key or damaged data, or not made by this class"},
        {{"encrypt", "ds2", "--key", "k", plain, path("existing")},
         "ravelin: EncryptFile returned False",
         path("existing") + ": exists; give --overwrite to replace it"},
        {{"encrypt", "ds2", "--key", "k", path("absent"), path("out")},
         "ravelin: EncryptFile returned False",
         path("absent") + ": no such file"},
    };
    for (const Case& c : cases) {
        const Outcome o = ravelin(c.args);
        // These commands were well formed and failed at work, hence 1; the refused command lines
        // elsewhere in these tests end with 2.
        EXPECT_EQ(o.status, 1) << ::testing::PrintToString(c.args);
        EXPECT_EQ(o.err, c.firstLine + "\nravelin: " + c.cause + "\n");
        EXPECT_FALSE(fs::exists(path("out")));
        // Checked after each case, though only one names this file as DEST: a refused overwrite
        // must leave the old content.
        EXPECT_EQ(read("existing"), "earlier");
    }
}

TEST_F(RavelinCommand, AnUnreadableSourceIsNamed) {
    // Root is not held back by permission bits, so the chmod below would not make the file
    // unreadable.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const std::string src = write("locked", "abc");
    ASSERT_EQ(chmod(src.c_str(), 0), 0);
    const Outcome o = ravelin({"encrypt", "tea", "--key", "k", src, path("out")});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err,
              "error 70 \"Permission denied\"\nravelin: " + src + ": no permission to read it\n");
}

// Each case is encrypted to a file and then decrypted to a terminal. Whether it is shown depends
// on the plaintext, which has to be judged before any of it is written.
TEST_F(RavelinCommand, DecryptedTextMayGoToATerminalButBinaryNever) {
    const std::string text = "Dear reader,\n\tcaf\xC3\xA9 at noon.\r\n";
    struct Case {
        std::string name, plain;
        bool shown;
    };
    // The accepted text holds a tab, an accented letter and line ends, so these must not count as
    // binary. The C1 case is valid UTF-8 (C2 9B is U+009B, which terminals may take as the start
    // of a control sequence), so checking the encoding alone is not enough. Its literal is split
    // because \x9B would otherwise absorb the 2 after it. The last case ends in the middle of a
    // two-byte character.
    const Case cases[] = {
        {"text", text, true},
        {"binary", sample(64), false},
        {"an escape sequence", "title\x1B]0;owned\x07", false},
        {"a C1 control",
         "a\xC2\x9B"
         "2J",
         false},
        {"broken UTF-8", "caf\xC3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("plain", c.plain);
        ASSERT_EQ(
            ravelin({"encrypt", "tea", "--key", "k", "--overwrite", path("plain"), path("enc")})
                .status,
            0);
        // Standard error goes to a file because the terminal would mix it with the output, and the
        // refusal has to leave the terminal empty.
        const Outcome o = runRavelinOnTerminal(
            {{"decrypt", "tea", "--key", "k", path("enc"), "-"}, {{2, path("err")}}, {}});
        if (c.shown) {
            EXPECT_EQ(o.status, 0) << read("err");
            // The \n in the plaintext arrives as \r\n because the terminal translates it.
            EXPECT_THAT(o.out, HasSubstr("Dear reader,\r\n\tcaf\xC3\xA9 at noon."));
        } else {
            EXPECT_EQ(o.status, 2);
            EXPECT_THAT(read("err"), HasSubstr("refusing to write binary data to a terminal"));
            EXPECT_EQ(o.out, "");
        }
    }
}

TEST_F(RavelinCommand, InputsThatWouldNeverEndAreRefusedAtOnce) {
    const std::string src = write("plain", "abc");
    fs::create_directory(path("folder"));
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // /dev/zero never ends and never contains a newline, so each reader needs a bound or a check
    // of its own: the key file stops at 1 MiB, the script at the length of its first line, and a
    // source is refused for not being a regular file. Folders are included because opening one can
    // succeed and only reading it fails.
    const Case cases[] = {
        {{"encrypt", "tea", "--key-file", "/dev/zero", src, path("out")},
         "ravelin: the key file /dev/zero is over 1 MiB; a key file holds one key\n"},
        {{"encrypt", "tea", "--key-file", path("folder"), src, path("out")},
         "ravelin: cannot read the key file " + path("folder") + ": Is a directory\n"},
        {{"encrypt", "tea", "--key", "k", "/dev/zero", path("out")},
         "ravelin: /dev/zero is not a regular file (give - to read standard input)\n"},
        {{"decrypt", "tea", "--key", "k", path("folder"), path("out")},
         "ravelin: " + path("folder") + " is not a regular file (give - to read standard input)\n"},
        {{"host", "/dev/zero"}, "ravelin host: line 1: longer than 1 MiB\n"},
        {{"host", path("folder")}, "ravelin: the script " + path("folder") + " is a folder\n"},
    };
    for (const Case& c : cases) {
        const Outcome o = ravelin(c.args);
        EXPECT_EQ(o.status, 2) << ::testing::PrintToString(c.args);
        EXPECT_EQ(o.err, c.message);
        EXPECT_EQ(o.out, "");
        EXPECT_FALSE(fs::exists(path("out")));
    }
    // Pipes are fine: a key from a command, a script from standard input.
    const Outcome piped =
        ravelin({"encrypt", "tea", "--key-file", "/dev/stdin", src, path("enc")}, "k\n");
    ASSERT_EQ(piped.status, 0) << piped.err;
    // The piped key was "k\n" and this one is "k", so the text comes back only if the line end was
    // not taken as part of the key.
    const Outcome back = ravelin({"decrypt", "tea", "--key", "k", path("enc"), "-"});
    EXPECT_EQ(back.out, "abc");
}

TEST_F(RavelinCommand, AHugeMalformedLineIsNotEchoedWhole) {
    // 4 bytes of prefix and 300000 of Z make the 300004 that the message reports. The line stays
    // below the 1 MiB limit for script lines, so it is the literal that gets rejected and not the
    // length.
    const std::string token = "hex:" + std::string(300000, 'Z');
    const Outcome o = ravelin({"host"}, "set $x " + token + "\n");
    EXPECT_EQ(o.status, 2);
    EXPECT_THAT(o.err, StartsWith("ravelin host: line 1: bad literal hex:ZZZZ"));
    EXPECT_THAT(o.err,
                EndsWith("ZZ... (300004 bytes): needs an even number of hexadecimal digits\n"));
    // The two checks above fix the start and the end of the message; this one shows that little of
    // the token lies between them.
    EXPECT_LT(o.err.size(), 200u);
}

}  // namespace
}  // namespace ravelin::testing
