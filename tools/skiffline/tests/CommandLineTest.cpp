// What the commands find wrong before they listen or connect, what they say, and what --help
// promises.
#include <sys/mount.h>
#include <unistd.h>

#include "tools/skiffline/tests/CommandFixture.h"

namespace skiffline::testing {
namespace {

// One wrong command line and the complaint it must cause. The name only labels a failure, through
// SCOPED_TRACE.
struct Usage {
    const char* name;
    std::vector<std::string> args;  // {folder}, {file}, {port}: the test's own
    // Looked for anywhere in standard error, so a row may give just the telling part, down to a
    // bare option name.
    const char* says;
};

// Puts the test's own values in place of the fields of a row. The arguments come by value, so the
// table's row keeps its fields. With the folder /tmp/x, "{folder}/none" becomes "/tmp/x/none".
std::vector<std::string> filled(std::vector<std::string> args, const std::string& folder,
                                const std::string& file, const std::string& port) {
    const std::pair<std::string, std::string> fields[] = {
        {"{folder}", folder}, {"{file}", file}, {"{port}", port}};
    for (auto& a : args) {
        for (const auto& [field, value] : fields) {
            // Each field is replaced once per argument, at its first place; an argument without
            // fields passes through unchanged.
            if (const auto at = a.find(field); at != std::string::npos)
                a.replace(at, field.size(), value);
        }
    }
    return args;
}

// None of these listens or connects: a listener that stands where the sender would connect sees
// nobody.
TEST_F(Skiffline, WhatCanBeCheckedFirstIsCheckedBeforeListeningOrConnecting) {
    // Rows that send give {port}, where a listener really stands, so a sender that connected too
    // early would be noticed rather than fail for want of a peer. The name with the separator is
    // split into two literals because a hex escape takes in every hex digit that follows: the b
    // would otherwise become part of \xA7.
    const Usage cases[] = {
        {"no command", {}, "a command is needed: receive, send"},
        {"a misspelled option",
         {"receive", "--dir", "{folder}", "--overwite"},
         "unknown option --overwite; did you mean --overwrite?"},
        {"no port", {"send", "127.0.0.1"}, "PORT is required"},
        {"no folder", {"receive"}, "--dir is required"},
        {"a missing folder", {"receive", "--dir", "{folder}/none"}, "/none: no such folder"},
        {"a file as the folder", {"receive", "--dir", "{file}"}, "f.txt: not a folder"},
        {"an unknown --from",
         {"receive", "--dir", "{folder}", "--from", "ten"},
         "--from \"ten\" is neither an address nor a prefix"},
        {"a --bind that is no address",
         {"receive", "--dir", "{folder}", "--bind", "300.1.1.1"},
         "--bind \"300.1.1.1\" is not an address"},
        {"a negative --timeout", {"receive", "--dir", "{folder}", "--timeout", "-1"}, "--timeout"},
        {"a --timeout that is no number",
         {"send", "--timeout", "nan", "127.0.0.1", "{port}", "{file}"},
         "--timeout: a number of seconds from 0 to 2147483 is needed, not nan"},
        {"an endless --timeout",
         {"receive", "--dir", "{folder}", "--timeout", "inf"},
         "--timeout: a number of seconds from 0 to 2147483 is needed, not inf"},
        {"a --max-size that is no size",
         {"receive", "--dir", "{folder}", "--max-size", "12Q"},
         "--max-size \"12Q\" is not a size of at least one byte, such as 500M or 2GiB"},
        {"a --report-log that is no folder",
         {"send", "--report-log", "{folder}/none", "127.0.0.1", "{port}", "{file}"},
         "--report-log: Directory does not exist"},
        {"a --max-size of nothing",
         {"receive", "--dir", "{folder}", "--max-size", "0K"},
         "--max-size \"0K\" is not a size"},
        {"a missing file", {"send", "127.0.0.1", "{port}", "{folder}/none"}, "/none: no such file"},
        // A folder is a batch of the files beneath it; one with none has nothing to send.
        {"a folder without files to send",
         {"send", "127.0.0.1", "{port}", "{folder}/empty"},
         "nothing to send: no regular file among the paths"},
        {"a device to send",
         {"send", "127.0.0.1", "{port}", "/dev/null"},
         "/dev/null: not a regular file"},
        {"the separator in the name",
         {"send", "127.0.0.1", "{port}", "{file}",
          "a\xC2\xA7"
          "b"},
         "holds the separator"},
        {"a name outside the code page",
         {"send", "127.0.0.1", "{port}", "{file}", "\xE5\x90\x8D"},
         "has characters the transfer cannot carry"},
        {"a packet too small",
         {"send", "--packet-size", "4", "127.0.0.1", "{port}", "{file}"},
         "--packet-size"},
    };
    const std::string file = write("f.txt", "content");
    // The folder to send has a folder in it but no file, so looking beneath it must also end with
    // nothing to send.
    fs::create_directories(dir_ / "empty" / "sub");
    // One listener serves all rows, which works because no row may leave a connection behind in
    // it.
    RawListener listener;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommandProcess p(filled(c.args, dir_.string(), file, std::to_string(listener.port())));
        // Waiting comes first: once the command has ended it can print or connect no more, so the
        // checks below are final and the listener needs no waiting time of its own.
        EXPECT_EQ(p.wait(), 2);
        EXPECT_THAT(p.err(), HasSubstr(c.says));
        EXPECT_EQ(p.out(), "") << "nothing listened";
        EXPECT_FALSE(listener.accept(0ms)) << "nothing connected";
    }
}

// Root may write anywhere but on a read-only file system: a read-only mount then stands for a
// folder without write permission.
TEST_F(Skiffline, AnUnwritableFolderIsRefusedBeforeListening) {
    const fs::path locked = dir_ / "locked";
    fs::create_directories(locked);
    // Tells the cleanup below whether there is a mount to take away; for an ordinary user it stays
    // false.
    bool mounted = false;
    if (::geteuid() == 0) {
        // Even root may be denied a mount, as in a container without that privilege. The test is
        // then skipped, since root would find the plain folder writable and the command would go
        // on to listen.
        mounted = ::mount("tmpfs", locked.c_str(), "tmpfs", MS_RDONLY, "size=16k") == 0;
        if (!mounted) GTEST_SKIP() << "as root, a read-only folder needs a mount";
    } else {
        // Reading and entering stay allowed, so that the missing write permission is all the
        // command can object to.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    }
    CommandProcess p({"receive", "--dir", locked.string()});
    // The status is fetched before the cleanup, as the folder has to stay unwritable until the
    // command has ended.
    const int status = p.wait();
    // The mount must go before the permissions are set: on the read-only file system that change
    // would fail and throw. MNT_DETACH takes it out of the tree at once, even if something still
    // uses it.
    if (mounted) ::umount2(locked.c_str(), MNT_DETACH);
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(status, 2);
    // Compared whole, not in part: the line with the receiver's key, otherwise its first, must not
    // have been printed either.
    EXPECT_EQ(p.err(),
              "skiffline: " + locked.string() + ": no permission to write in this folder\n");
    EXPECT_EQ(p.out(), "");
}

TEST_F(Skiffline, NothingListeningIsASocketErrorWithTheAddressAndTheReason) {
    const std::string file = write("f.txt", "content");
    // Lives to the end of the test, since its port is needed both for the command and for the text
    // expected of it.
    RefusingPort nobody;
    CommandProcess p({"send", "127.0.0.1", std::to_string(nobody.port()), file});
    // A failed connection shares status 2 with the usage errors above; 1 is what a refusal by
    // either side gives.
    EXPECT_EQ(p.wait(), 2);
    EXPECT_EQ(p.err(), "error 10061 \"Connection refused\"\nskiffline: 127.0.0.1 port " +
                           std::to_string(nobody.port()) + ": nothing is listening there\n");
}

// The options of the contract's synopsis, each with its default where it has one.
TEST_F(Skiffline, HelpTellsOfEveryOptionAndTheExitStatuses) {
    // Each text is searched for by itself in the whole help, so the order and layout of the help
    // may change without touching this table. An option and its default are separate entries.
    const std::pair<const char*, std::vector<const char*>> commands[] = {
        {"receive",
         {"--dir FOLDER",
          "--port N",
          "default 0",
          "--bind ADDRESS",
          "every interface",
          "--from ADDRESS",
          "192.168.1.0/24",
          "--overwrite",
          "--allow-hidden",
          "--keep-partial",
          "--max-size SIZE",
          "KiB",
          "1.5GiB",
          "--timeout SECONDS",
          "default 60",
          "without progress from the sender",
          "not codes to pass over",
          "0 waits without limit",
          "--events",
          "--report-log FOLDER",
          "encrypted (TLS 1.3)",
          "Exit status: 0",
          "128"}},
        {"send",
         {"--packet-size N", "default 8192", "--no-resume", "--timeout SECONDS",
          "without progress from the receiver", "default 60", "--events", "--report-log FOLDER",
          "HOST", "PORT", "LOCALFILE", "REMOTEFILE", "encrypted (TLS 1.3)", "--expect FINGERPRINT",
          "--require-encryption", "Exit status: 0", "128"}},
    };
    for (const auto& [command, mentions] : commands) {
        // Help is asked for without the arguments a command otherwise requires, such as --dir or
        // PORT, and must still succeed. It belongs on standard output, whereas complaints go to
        // standard error.
        CommandProcess p({command, "--help"});
        EXPECT_EQ(p.wait(), 0);
        for (const char* mention : mentions) EXPECT_THAT(p.out(), HasSubstr(mention)) << command;
    }
}

}  // namespace
}  // namespace skiffline::testing
