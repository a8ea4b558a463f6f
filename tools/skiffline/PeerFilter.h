#pragma once

#include <QHostAddress>
#include <string>
#include <utility>
#include <vector>

namespace skiffline::cli {

// The senders a receiver takes a connection from (--from): addresses (192.0.2.7, 2001:db8::1)
// and prefixes of them (192.0.2.0/24, 2001:db8::/32). Empty: every sender.
class PeerFilter {
public:
    // Throws tools::UsageError for an entry that is neither an address nor a prefix.
    static PeerFilter parse(const std::vector<std::string>& entries);

    bool empty() const { return subnets_.empty(); }
    // address as the receiving control shows the peer's: "127.0.0.1", "::1".
    bool accepts(const std::u16string& address) const;

private:
    std::vector<std::pair<QHostAddress, int>> subnets_;
};

}  // namespace skiffline::cli
