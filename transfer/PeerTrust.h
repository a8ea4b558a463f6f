#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "transfer/Fingerprint.h"
#include "transfer/TrustFiles.h"

namespace skiffline {

// What each side makes of the key its peer showed in the handshake, in the words the user
// reads: the checks TlsChannel runs, kept apart from it so that the command and the controls
// decide alike.

// The sender on the receiver's key. With an expected fingerprint only that key is taken, and the
// known receivers are not consulted. Otherwise they decide: a remembered key is taken, a key other
// than the remembered one is refused as changed, and a receiver not in the file is taken as new,
// for the caller to ask about or remember once the handshake is done (nothing of the file has
// gone by then). Without known receivers (nullptr) every key is new.
struct ReceiverJudgement {
    std::optional<std::string> refusal;
    bool isNew = false;
};
ReceiverJudgement judgeReceiver(const Fingerprint& key, const std::optional<Fingerprint>& expected,
                                const KnownReceivers* known, std::string_view host, int port);

// The receiver on the sender's key: with a list of allowed senders (not nullptr) only its keys
// are taken.
std::optional<std::string> judgeSender(const Fingerprint& key, const AllowList* allowed);

}  // namespace skiffline
