// Many files in one command: what a sender's paths come to, how a receiver follows a sender's
// batch (and how far a batch position from the peer can take it), and whole batches between the
// two commands, under the receiver's rules, with --keep-listening, and to a base receiver.
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "platform/text/Unicode.h"
#include "tools/common/ExitStatus.h"
#include "tools/skiffline/Batch.h"
#include "tools/skiffline/tests/CommandFixture.h"

namespace skiffline::testing {
namespace {

using cli::BatchPosition;
using cli::BatchTally;
using cli::ReceiveSession;

std::vector<std::string> remoteNames(const cli::BatchList& list) {
    std::vector<std::string> names;
    for (const auto& f : list.files) names.push_back(platform::text::toUtf8(f.remoteName));
    return names;
}

std::vector<std::string> skippedLines(const cli::BatchList& list) {
    std::vector<std::string> lines;
    for (const auto& s : list.skipped) lines.push_back(s.name + ": " + s.why);
    return lines;
}

// A folder of nested files with links and a special file: every regular file beneath it goes,
// under its name relative to the folder, in byte-wise order; links (to files and to folders)
// and the FIFO are named and passed over.
TEST_F(Skiffline, AFoldersRegularFilesGoInByteWiseOrder) {
    const fs::path src = dir_ / "src";
    for (const char* name : {"b/z.txt", "a.txt", "b/a.txt", "B.txt", ".hidden", "b/c/d.txt"})
        writeAt(src / name, name);
    fs::create_symlink("a.txt", src / "l");
    fs::create_directory_symlink("b", src / "dl");
    ASSERT_EQ(::mkfifo((src / "p").c_str(), 0600), 0);
    const std::string alone = write("alone.txt", "x");

    const cli::BatchList list = cli::collectBatch({src.string(), alone});
    EXPECT_EQ(remoteNames(list), (std::vector<std::string>{".hidden", "B.txt", "a.txt", "b/a.txt",
                                                           "b/c/d.txt", "b/z.txt", "alone.txt"}));
    EXPECT_EQ(list.files.front().size, 7u);
    std::vector<std::string> skipped = skippedLines(list);
    std::sort(skipped.begin(), skipped.end());
    EXPECT_EQ(skipped, (std::vector<std::string>{"dl: a symbolic link", "l: a symbolic link",
                                                 "p: a special file"}));
    // A second file under a name the batch already has is not sent over the first.
    const cli::BatchList twice = cli::collectBatch({alone, alone});
    EXPECT_EQ(twice.files.size(), 1u);
    ASSERT_EQ(twice.skipped.size(), 1u);
    EXPECT_THAT(twice.skipped[0].why, HasSubstr("is taken by an earlier file"));
    EXPECT_TRUE(twice.skipped[0].failed) << "it should have gone: the exit status says so";
    // A path named on the command line that is not there stops the command before it connects.
    const cli::BatchList missing = cli::collectBatch({alone, path("missing")});
    EXPECT_THAT(missing.problems, ::testing::ElementsAre(HasSubstr("missing: no such file")));
}

TEST_F(Skiffline, TwoPathsAreLocalAndRemoteNameUnlessTheFirstIsAFolder) {
    const std::string file = write("f", "x");
    const std::string folder = (dir_ / "d").string();
    fs::create_directory(folder);
    struct Case {
        std::vector<std::string> paths;
        bool batchAsked;
        bool oneFile;
    };
    const Case cases[] = {
        {{file}, false, true},
        {{file, "name.txt"}, false, true},
        {{file, file}, false, true},  // as before: the second is the name it goes under
        {{file, file}, true, false},
        {{folder}, false, false},
        {{folder, file}, false, false},
        {{file, file, file}, false, false},
        {{path("missing")}, false, true},  // fails as one file does: no such file
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::isOneFileForm(c.paths, c.batchAsked), c.oneFile)
            << c.paths.size() << " paths, --batch " << c.batchAsked;
    }
}

// A batch says it went in plain the way one file does, at the end of its first line; when some
// of its files went inside TLS and some not, a line of its own names those that did not.
TEST(BatchTally, TheSummarySaysWhichFilesWentInPlain) {
    struct Carried {
        const char* name;
        bool connected, encrypted;
    };
    struct Case {
        const char* name;
        std::vector<Carried> files;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"all inside TLS", {{"a", true, true}, {"b", true, true}}, {"sent 2 of 2 files: 9 bytes"}},
        {"all in plain",
         {{"a", true, false}, {"b", true, false}},
         {"sent 2 of 2 files: 9 bytes; not encrypted"}},
        {"mixed",
         {{"a", true, true}, {"b", true, false}, {"c", true, false}},
         {"sent 3 of 3 files: 9 bytes", "not encrypted 2: b, c"}},
        // A file that never reached its announcement went neither way.
        {"in plain, or not at all",
         {{"a", true, false}, {"b", false, false}},
         {"sent 2 of 2 files: 9 bytes; not encrypted"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BatchTally tally;
        for (const Carried& file : c.files) {
            tally.add(BatchTally::Outcome::Arrived, file.name);
            if (file.connected) tally.carried(file.encrypted, file.name);
        }
        EXPECT_EQ(tally.summary("sent", ": 9 bytes"), c.lines);
    }
}

// The receiver follows a batch by its positions, which are the peer's word: it goes on only
// while they stay in order, within the count, from the first connection's count.
TEST(ReceiveSession, FollowsABatchOnlyWhileItsPositionsAddUp) {
    struct Step {
        BatchPosition position;
        bool listensAgain;
    };
    struct Case {
        const char* name;
        bool keepListening;
        std::vector<Step> steps;
        int exitStatus;
    };
    const Case cases[] = {
        {"one file", false, {{{0, 0}, false}}, 0},
        {"a batch to its end", false, {{{1, 3}, true}, {{2, 3}, true}, {{3, 3}, false}}, 0},
        {"a position again", false, {{{1, 3}, true}, {{1, 3}, false}}, 0},
        {"another count", false, {{{1, 3}, true}, {{2, 4}, false}}, 0},
        // Connections that broke before their announcement still count towards the batch.
        {"no positions", false, {{{1, 3}, true}, {{0, 0}, true}, {{0, 0}, false}}, 0},
        {"keep listening", true, {{{0, 0}, true}, {{1, 2}, true}, {{2, 2}, true}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiveSession session(c.keepListening);
        for (const Step& step : c.steps) {
            std::string note;
            EXPECT_EQ(session.ended(0, "f", step.position, u"127.0.0.1", note), step.listensAgain)
                << step.position.index << "/" << step.position.count;
        }
        EXPECT_EQ(session.exitStatus(), c.exitStatus);
    }
    // The rest of a batch that never comes failed; the batch's sender is no longer waited for.
    ReceiveSession session(false);
    std::string note;
    EXPECT_TRUE(session.ended(0, "f", {1, 3}, u"127.0.0.1", note));
    EXPECT_EQ(session.batchPeer(), std::u16string(u"127.0.0.1"));
    session.senderGone();
    EXPECT_FALSE(session.batchPeer());
    EXPECT_EQ(session.exitStatus(), tools::kExitTransferFailed);
    EXPECT_THAT(session.summary().back(), HasSubstr("2 files of the batch that never came"));
}

TEST(BatchTally, TheExitStatusSaysWhetherEveryFileArrived) {
    using Outcome = BatchTally::Outcome;
    struct Case {
        std::vector<Outcome> outcomes;
        int status;
    };
    const Case cases[] = {
        {{Outcome::Arrived, Outcome::Arrived}, tools::kExitSucceeded},
        {{Outcome::Arrived, Outcome::Skipped}, tools::kExitSucceeded},  // a link passed over
        {{Outcome::Arrived, Outcome::Refused}, tools::kExitCancelledOrRefused},
        {{Outcome::Refused, Outcome::Failed, Outcome::Arrived}, tools::kExitTransferFailed},
    };
    for (const auto& c : cases) {
        BatchTally tally;
        for (const Outcome o : c.outcomes) tally.add(o, "f");
        EXPECT_EQ(tally.exitStatus(), c.status) << c.outcomes.size();
    }
}

// A folder with nested files, links, a hidden name and a name that exists in the receive folder,
// sent to a receiver with its default rules and with both rules lifted: the right files arrive,
// the rest are named in both summaries, and the exit statuses tell.
TEST_F(Skiffline, AFolderArrivesUnderTheReceiversRules) {
    struct Case {
        std::vector<std::string> receiverOptions;
        int status;
        std::vector<std::string> senderSays, receiverSays;
        std::string receivedA;
    };
    const Case cases[] = {
        {{},
         1,
         {"skipped link: a symbolic link", "sent 2 of 4 files to 127.0.0.1 port ",
          "skipped 1: link", "refused 2: .hidden, a.txt"},
         {"received 2 of 4 files", "refused 2: .hidden, a.txt"},
         "old"},
        {{"--overwrite", "--allow-hidden"},
         0,
         {"sent 4 of 4 files", "skipped 1: link"},
         {"received 4 of 4 files"},
         "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        fs::remove_all(inbox());
        fs::remove_all(dir_ / "src");
        const fs::path src = dir_ / "src";
        for (const char* name : {"a.txt", "sub/b.txt", "sub/deep/c.txt", ".hidden"})
            writeAt(src / name, fs::path(name).filename().string().substr(0, 1));
        fs::create_symlink("a.txt", src / "link");
        writeAt(inbox() / "a.txt", "old");

        auto in = receiver(c.receiverOptions);
        auto out = sender({src.string()});
        EXPECT_EQ(out->wait(), c.status) << out->err();
        EXPECT_EQ(in->wait(), c.status) << in->err();
        for (const std::string& line : c.senderSays) EXPECT_THAT(out->err(), HasSubstr(line));
        for (const std::string& line : c.receiverSays) EXPECT_THAT(in->err(), HasSubstr(line));
        EXPECT_EQ(read(inbox() / "a.txt"), c.receivedA);
        EXPECT_EQ(read(inbox() / "sub/b.txt"), "b");
        EXPECT_EQ(read(inbox() / "sub/deep/c.txt"), "c");
        EXPECT_EQ(fs::exists(inbox() / ".hidden"), c.status == 0);
        EXPECT_FALSE(fs::exists(inbox() / "link"));
    }
}

TEST_F(Skiffline, KeepListeningTakesOneSenderAfterAnother) {
    const std::string first = write("first.txt", "one");
    const std::string second = write("second.txt", "two");
    auto in = receiver({"--keep-listening"});
    EXPECT_EQ(sender({first})->wait(), 0);
    // A batch of its own, from another sender.
    auto batch = sender({second}, {"--batch"});
    EXPECT_EQ(batch->wait(), 0) << batch->err();
    in->signal(SIGTERM);
    EXPECT_EQ(in->wait(), 128 + SIGTERM);
    EXPECT_THAT(in->err(), HasSubstr("received 2 of 2 files"));
    EXPECT_EQ(read(inbox() / "first.txt"), "one");
    EXPECT_EQ(read(inbox() / "second.txt"), "two");
}

// One file from a raw sender of ours to the last receiver, stated as the position given.
// The receiver listens again a moment after the file before: the connection waits for that.
RawPeer connectOnceListening(int port) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (true) {
        try {
            return RawPeer::connectTo(port);
        } catch (const std::exception&) {
            if (std::chrono::steady_clock::now() > until) throw;
            std::this_thread::sleep_for(1ms);
        }
    }
}

void sendOneRaw(int port, const std::string& name, const std::string& position) {
    RawPeer peer = connectOnceListening(port);
    const std::string greeting =
        wire("010$Skiffline/1 window=512 bytes=33554432 confirm=1 digest=sha256 tls=1$");
    EXPECT_EQ(peer.take(greeting.size()), greeting);
    peer.send(wire("010$" + name + "$3$Skiffline/1 chunk=1000 window=4 batch=" + position + "$"));
    EXPECT_EQ(peer.take(4), wire("020$"));
    peer.send(wire("020$abc"));
    EXPECT_EQ(peer.take(4), wire("999$"));
    peer.send(wire("030$"));
    EXPECT_EQ(peer.take(4), wire("030$")) << "stored";
}

// A batch position is the sender's word: a sender that does not come back for the rest, or
// comes back out of order, does not keep the receiver.
TEST_F(Skiffline, ASendersBatchDoesNotKeepTheReceiverBeyondItsWord) {
    {
        auto in = receiver({"--timeout", "0.5"});
        sendOneRaw(port_, "one", "1/3");
        EXPECT_EQ(in->wait(), 2);
        EXPECT_THAT(in->err(), HasSubstr("did not come back for file 2 of 3 within 0.5 s"));
        EXPECT_THAT(in->err(), HasSubstr("failed 1: 2 files of the batch that never came"));
    }
    {
        auto in = receiver();
        sendOneRaw(port_, "two", "1/3");
        sendOneRaw(port_, "three", "1/3");  // the same place again
        EXPECT_EQ(in->wait(), 0);
        EXPECT_THAT(in->err(), HasSubstr("its batch ends here"));
        EXPECT_THAT(in->err(), HasSubstr("received 2 of 2 files"));
    }
    EXPECT_EQ(read(inbox() / "three"), "abc");
}

// A receiver of the base protocol gets each file of a batch on a connection of its own, with
// the base bytes (no field), and the sender's next connection once the last one is over.
TEST_F(Skiffline, ABaseReceiverGetsOneFilePerConnectionWithTheBaseBytes) {
    const std::string a = write("a", "abc");
    const std::string b = write("b", "de");
    RawListener listener;
    auto out = std::make_unique<CommandProcess>(std::vector<std::string>{
        "send", "--batch", "127.0.0.1", std::to_string(listener.port()), a, b});
    for (const auto& [name, content] : {std::pair{"a", "abc"}, std::pair{"b", "de"}}) {
        SCOPED_TRACE(name);
        auto peer = listener.accept();
        ASSERT_TRUE(peer);
        peer->send(wire("010$"));
        const std::string announcement = wire(std::string("010$") + name + "$" +
                                              std::to_string(std::string(content).size()) + "$");
        EXPECT_EQ(peer->take(announcement.size()), announcement);
        peer->send(wire("020$"));
        const std::string data = wire("020$") + content;
        EXPECT_EQ(peer->take(data.size()), data);
        peer->send(wire("999$"));
        EXPECT_EQ(peer->take(4), wire("030$"));
        EXPECT_TRUE(peer->closedByPeer());
    }
    EXPECT_EQ(out->wait(), 0) << out->err();
    // Said once before the first file, and again by the summary, as one file says it.
    const std::string err = out->err();
    EXPECT_THAT(err, ::testing::ContainsRegex(kPlainNote));
    EXPECT_EQ(err.find("NOT ENCRYPTED"), err.rfind("NOT ENCRYPTED")) << err;
    EXPECT_THAT(err, ::testing::ContainsRegex(
                         "skiffline: sent 2 of 2 files to 127\\.0\\.0\\.1 port " +
                         std::to_string(listener.port()) + ": [^\n]*; not encrypted\n"));
}

}  // namespace
}  // namespace skiffline::testing
