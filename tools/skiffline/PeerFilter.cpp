/*
 * Turns the --from entries into pairs of address and prefix length, then matches a peer's address
 * against them. A lone address becomes a prefix of full length, so accepts() needs a single kind
 * of test, and the first matching pair decides. With no entries every peer is accepted.
 */
#include "tools/skiffline/PeerFilter.h"

#include <QString>

#include "tools/common/Literal.h"
#include "tools/common/UsageError.h"

namespace skiffline::cli {
namespace {

// A v4 address written in its v6 form (::ffff:192.0.2.7) is the v4 address, as the control
// shows such peers.
QHostAddress plain(const QHostAddress& address) {
    // The flag decides, not the number, since 0 is also the value of 0.0.0.0.
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

int fullLength(const QHostAddress& address) {
    return address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
}

}  // namespace

PeerFilter PeerFilter::parse(const std::vector<std::string>& entries) {
    PeerFilter filter;
    for (const std::string& entry : entries) {
        const QString text = QString::fromStdString(entry).trimmed();
        // The length of -1 marks an entry that has not been understood; it stays if neither branch
        // below can read the text, and parseSubnet() reports failure the same way.
        std::pair<QHostAddress, int> subnet{QHostAddress(), -1};
        if (text.contains(u'/')) {
            subnet = QHostAddress::parseSubnet(text);
        } else if (QHostAddress address; address.setAddress(text)) {
            address = plain(address);
            // 32 or 128 bits make a subnet that holds just this one address.
            subnet = {address, fullLength(address)};
        }
        if (subnet.second < 0 || subnet.first.isNull()) {
            throw tools::UsageError("--from " + tools::shownToken(entry, true) +
                                    " is neither an address nor a prefix such as 192.0.2.0/24");
        }
        filter.subnets_.push_back(subnet);
    }
    return filter;
}

bool PeerFilter::accepts(const std::u16string& address) const {
    if (subnets_.empty()) return true;
    const QHostAddress peer = plain(
        QHostAddress(QString::fromUtf16(address.data(), static_cast<qsizetype>(address.size()))));
    for (const auto& subnet : subnets_) {
        if (peer.isInSubnet(subnet)) return true;
    }
    return false;
}

}  // namespace skiffline::cli
