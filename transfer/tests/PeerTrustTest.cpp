/*
 * Runs both trust decisions on fixed key fingerprints, with no connection: the sender's on a
 * receiver's key, then the receiver's on a sender's. The first weighs an expected key and a file
 * of remembered ones, written to a scratch folder and loaded from there; the second looks in a
 * list parsed from text. Both give the text of a refusal, or an empty optional where the key may
 * pass.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/testing/ScratchFolder.h"
#include "transfer/tests/KnownFingerprints.h"
#include "transfer/PeerTrust.h"
#include "transfer/PrivateFiles.h"

namespace skiffline {
namespace {

using platform::testing::ScratchFolder;

using testing::fp;
using testing::kAnn;
using testing::kBob;
using testing::kEve;

TEST(PeerTrust, TheSenderOnTheReceiversKey) {
    ScratchFolder scratch;
    const auto path = scratch / "known_receivers";
    writePrivateFile(path, std::string("# mine\nfiles:5001 ") + kAnn + "\n", true);
    const KnownReceivers known(path);
    const std::string changed = "THE RECEIVER'S KEY HAS CHANGED: files:5001 shows the key " +
                                std::string(kEve) + ", and " + path.string() + ":2 remembers " +
                                kAnn + ". Someone may be between this sender and the receiver. " +
                                "If the receiver has been given a new key, remove line 2 of " +
                                path.string() + " and send again.";
    struct Case {
        const char* name;
        const char* key;
        const char* expected;  // --expect, or nullptr
        const KnownReceivers* known;
        const char* host;
        std::optional<std::string> refusal;
        // A key is new where none is expected and none is remembered for the host; a changed one
        // is refused instead.
        bool isNew;
    };
    for (const Case& c : {
             Case{"remembered", kAnn, nullptr, &known, "files", std::nullopt, false},
             Case{"remembered, host in capitals", kAnn, nullptr, &known, "FILES", std::nullopt,
                  false},
             Case{"changed", kEve, nullptr, &known, "files", changed, false},
             Case{"new", kEve, nullptr, &known, "other", std::nullopt, true},
             Case{"no file: new", kAnn, nullptr, nullptr, "files", std::nullopt, true},
             Case{"expected", kBob, kBob, &known, "files", std::nullopt, false},
             Case{"not the expected", kAnn, kBob, &known, "files",
                  "the receiver's key " + std::string(kAnn) + " is not the expected " + kBob,
                  false},
         }) {
        SCOPED_TRACE(c.name);
        // An expected key outranks the file: kBob passes though kAnn is remembered for this host,
        // and kAnn is refused though remembered.
        const std::optional<Fingerprint> expected =
            c.expected ? std::optional(fp(c.expected)) : std::nullopt;
        const auto judged = judgeReceiver(fp(c.key), expected, c.known, c.host, 5001);
        EXPECT_EQ(judged.refusal, c.refusal);
        EXPECT_EQ(judged.isNew, c.isNew);
    }
}

TEST(PeerTrust, TheReceiverOnTheSendersKey) {
    // The second argument is the list's name, which ends the refusal below.
    const AllowList allowed = AllowList::parse(std::string(kAnn) + " ann\n", "allowed");
    EXPECT_EQ(judgeSender(fp(kAnn), &allowed), std::nullopt);
    EXPECT_EQ(judgeSender(fp(kEve), &allowed), "the sender's key " + std::string(kEve) +
                                                   " is not in the list of allowed senders "
                                                   "allowed");
    EXPECT_EQ(judgeSender(fp(kEve), nullptr), std::nullopt) << "without a list any sender";
    const AllowList empty = AllowList::parse("# nobody yet\n", "allowed");
    // The optional holds a refusal, so true here means turned away.
    EXPECT_TRUE(judgeSender(fp(kAnn), &empty)) << "an empty list lets nobody in";
}

}  // namespace
}  // namespace skiffline
