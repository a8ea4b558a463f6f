/*
 * Turns the key a peer showed into a verdict, worded for the user when it is a refusal. An empty
 * refusal means the key is taken, so a caller has to test that first and look at isNew only
 * afterwards. Neither function keeps state or writes to the known receivers.
 */
#include "transfer/PeerTrust.h"

namespace skiffline {

ReceiverJudgement judgeReceiver(const Fingerprint& key, const std::optional<Fingerprint>& expected,
                                const KnownReceivers* known, std::string_view host, int port) {
    if (expected) {
        if (key == *expected) return {};
        return {"the receiver's key " + key.text() + " is not the expected " + expected->text(),
                false};
    }
    if (!known) return {std::nullopt, true};
    const auto lookup = known->lookup(host, port, key);
    switch (lookup.match) {
        case KnownReceivers::Match::kKnown:
            return {};
        case KnownReceivers::Match::kUnknown:
            return {std::nullopt, true};
        case KnownReceivers::Match::kChanged:
            break;
    }
    // Only a changed key comes this far. The message needs both the line and the remembered key
    // from the lookup, so a kChanged result must carry them.
    const std::string where = known->path().string() + ":" + std::to_string(lookup.line);
    return {"THE RECEIVER'S KEY HAS CHANGED: " + KnownReceivers::receiverName(host, port) +
                " shows the key " + key.text() + ", and " + where + " remembers " +
                lookup.remembered->text() +
                ". Someone may be between this sender and the receiver. If the receiver has been "
                "given a new key, remove line " +
                std::to_string(lookup.line) + " of " + known->path().string() + " and send again.",
            false};
}

std::optional<std::string> judgeSender(const Fingerprint& key, const AllowList* allowed) {
    // The null test must come first, because no list means that every sender is taken.
    if (!allowed || allowed->find(key)) return std::nullopt;
    return "the sender's key " + key.text() + " is not in the list of allowed senders " +
           allowed->source();
}

}  // namespace skiffline
