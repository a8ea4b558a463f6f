#pragma once

#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>

#include "transfer/Digest.h"
#include "transfer/Protocol.h"

// Going on with a broken transfer: the receiver offers the partial file it holds of the name (its
// length and the SHA-256 of those bytes), the sender compares the same first bytes of its file,
// and answers where the data starts: at the offer's length when they agree, else at 0.
namespace skiffline {

class Socket;

// A receiver's offer, as its sender takes it.
struct ResumeOffer {
    std::uint64_t length = 0;
    Sha256Digest digest{};
};

// What a sender makes of the field that came with a data request, for its file of size bytes:
// the offer to compare with its file's first bytes, or nothing. An offer to a sender that asked
// for none (askedForOffers false), one beyond the end of the file or without its digest fails
// as a protocol failure.
std::optional<ResumeOffer> checkedOffer(const std::optional<protocol::Extension>& field,
                                        bool askedForOffers, std::uint64_t size);

// Waits for the digest of an offered prefix while the control's loop goes on serving: a large
// prefix is hashed on the digest's own threads (about 0.5 s a GiB), and a control that waited
// for it in its callback would hear nothing, cancel nothing and show nothing meanwhile. The
// digest is asked for in turn with the socket's callbacks, on a timer of the loop rather than
// through a wake from the hashing threads, which could outlive the control in the loop's queue.
class PrefixWait final {
public:
    explicit PrefixWait(Socket& socket);
    PrefixWait(const PrefixWait&) = delete;
    PrefixWait& operator=(const PrefixWait&) = delete;

    // Until stop(), asks poll every few milliseconds; poll stops the wait once it is done.
    void start(std::function<void()> poll);
    void stop();
    bool waiting() const { return timer_.isActive(); }

private:
    Socket& socket_;
    QTimer timer_;
    std::function<void()> poll_;
};

}  // namespace skiffline
