#include "tools/skiffline/PeerFilter.h"

#include <QString>

#include "tools/common/Literal.h"
#include "tools/common/UsageError.h"

namespace skiffline::cli {
namespace {

// A v4 peer may show in either form: as itself (192.0.2.7, as the control shows it) or mapped
// into v6 (::ffff:192.0.2.7, as a listener on every interface takes it). Both forms are tried
// against every entry, so that an entry written in either form, address or prefix
// (::ffff:192.0.2.0/120), means the same peers.
std::vector<QHostAddress> formsOf(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (!isV4) return {address};
    Q_IPV6ADDR mapped{};
    mapped.c[10] = mapped.c[11] = 0xFF;
    for (int i = 0; i < 4; ++i) mapped.c[12 + i] = static_cast<quint8>(v4 >> (24 - 8 * i));
    return {QHostAddress(v4), QHostAddress(mapped)};
}

int fullLength(const QHostAddress& address) {
    return address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
}

}  // namespace

PeerFilter PeerFilter::parse(const std::vector<std::string>& entries) {
    PeerFilter filter;
    for (const std::string& entry : entries) {
        const QString text = QString::fromStdString(entry).trimmed();
        std::pair<QHostAddress, int> subnet{QHostAddress(), -1};
        if (text.contains(u'/')) {
            subnet = QHostAddress::parseSubnet(text);
        } else if (QHostAddress address; address.setAddress(text)) {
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
    const QHostAddress peer(
        QString::fromUtf16(address.data(), static_cast<qsizetype>(address.size())));
    for (const QHostAddress& form : formsOf(peer)) {
        for (const auto& subnet : subnets_) {
            if (form.isInSubnet(subnet)) return true;
        }
    }
    return false;
}

}  // namespace skiffline::cli
