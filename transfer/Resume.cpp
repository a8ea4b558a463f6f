#include "transfer/Resume.h"

#include "transfer/DecimalText.h"
#include "transfer/Socket.h"

namespace skiffline {
namespace {

// How often a control looks whether the prefix's digest is known: seldom beside the hashing of a
// prefix large enough to be hashed on threads (from 1 MiB, half a millisecond and more), often
// enough that the wait adds little to it.
constexpr int kPrefixPollMs = 2;

}  // namespace

std::optional<ResumeOffer> checkedOffer(const std::optional<protocol::Extension>& field,
                                        bool askedForOffers, std::uint64_t size) {
    if (!field || (field->offset == 0 && !field->sha256)) return std::nullopt;
    const auto fault = [](std::u16string_view what) {
        return protocol::protocolFailure(u"Protocol failure: the receiver's offer to resume " +
                                         std::u16string(what));
    };
    if (!askedForOffers) throw fault(u"came, and none was asked for");
    if (field->offset == 0 || !field->sha256) throw fault(u"lacks its length or its digest");
    if (field->offset > size) {
        throw fault(u"is beyond the end of the file (" + decimalText(field->offset) + u" of " +
                    decimalText(size) + u" bytes)");
    }
    return ResumeOffer{field->offset, *field->sha256};
}

PrefixWait::PrefixWait(Socket& socket) : socket_(socket) {
    timer_.setInterval(kPrefixPollMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        socket_.serialized([this] {
            if (timer_.isActive() && poll_) poll_();
        });
    });
}

void PrefixWait::start(std::function<void()> poll) {
    poll_ = std::move(poll);
    timer_.start();
}

void PrefixWait::stop() {
    timer_.stop();
}

}  // namespace skiffline
