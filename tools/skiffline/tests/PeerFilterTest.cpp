/*
 * Runs PeerFilter::parse and accepts over tables of inputs, with no sockets involved. The first
 * test builds a filter from each row's list and asks it about one peer, mixing IPv4, IPv6 and
 * IPv4-mapped spellings. The second expects malformed entries to fail already in parse, before
 * there is a filter to ask.
 */
#include <gtest/gtest.h>

#include "tools/common/UsageError.h"
#include "tools/skiffline/PeerFilter.h"

namespace skiffline::cli {
namespace {

struct Case {
    std::vector<std::string> from;
    std::u16string peer;
    bool accepted;
};

TEST(PeerFilter, AddressesAndPrefixes) {
    const Case cases[] = {
        {{}, u"203.0.113.9", true},
        {{"127.0.0.1"}, u"127.0.0.1", true},
        {{"127.0.0.1"}, u"127.0.0.2", false},
        {{"192.168.1.0/24"}, u"192.168.1.77", true},
        {{"192.168.1.0/24"}, u"192.168.2.1", false},
        {{"10.0.0.0/8", "127.0.0.1"}, u"127.0.0.1", true},
        {{"10.0.0.0/8", "127.0.0.1"}, u"10.200.0.1", true},
        {{"::ffff:127.0.0.1"}, u"127.0.0.1", true},
        {{"127.0.0.1"}, u"::ffff:127.0.0.1", true},
        // A v4 peer matches a prefix in either form, as it matches an address in either.
        {{"::ffff:127.0.0.0/104"}, u"127.0.0.1", true},
        {{"::ffff:127.0.0.0/104"}, u"::ffff:127.0.0.9", true},
        {{"::ffff:127.0.0.0/104"}, u"128.0.0.1", false},
        {{"127.0.0.0/8"}, u"::ffff:127.0.0.9", true},
        {{"127.0.0.0/8"}, u"::ffff:128.0.0.9", false},
        {{"2001:db8::/32"}, u"2001:db8:1::5", true},
        {{"2001:db8::/32"}, u"2001:db9::5", false},
        {{"::1"}, u"::1", true},
        {{"::1"}, u"127.0.0.1", false},
        {{"127.0.0.1"}, u"", false},
    };
    for (const auto& c : cases) {
        const PeerFilter filter = PeerFilter::parse(c.from);
        EXPECT_EQ(filter.accepts(c.peer), c.accepted)
            << (c.from.empty() ? "" : c.from.front()) << " for "
            << std::string(c.peer.begin(), c.peer.end());
    }
}

TEST(PeerFilter, WhatIsNeitherAnAddressNorAPrefixIsAUsageError) {
    for (const std::string bad : {"ten", "10.0.0.0/33", "1.2.3.4/", "", "host.example"}) {
        EXPECT_THROW(PeerFilter::parse({bad}), tools::UsageError) << bad;
    }
}

}  // namespace
}  // namespace skiffline::cli
