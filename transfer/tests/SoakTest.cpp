// Two hundred transfers in a row through one pair of controls (Listen again after each), of
// random sizes up to 8 MB and with random cancels from either side: every file arrives whole
// or, when cancelled, leaves a partial file that is a prefix of it; and the process's memory
// and open file descriptors do not grow with the count.
#include <gtest/gtest.h>

#include <QLocale>
#include <array>
#include <cmath>
#include <fstream>
#include <optional>
#include <random>

#include "transfer/FileIN.h"
#include "transfer/FileOUT.h"
#include "transfer/tests/ControlsSupport.h"

#if defined(__SANITIZE_ADDRESS__)
#define SOAK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_UNDER_ASAN 1
#endif
#endif

#ifdef SOAK_UNDER_ASAN
// Freed memory is held back for a while to catch late uses; a small quarantine keeps that from
// looking like growth.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "quarantine_size_mb=8";
}
#endif

namespace skiffline {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::u16;
using testing::waitFor;

constexpr int kTransfers = 200;
constexpr int kWarmUp = 20;
constexpr std::size_t kMaxSize = 8u << 20;

// AddressSanitizer holds freed memory in its quarantine (up to 256 MiB) before it reuses it, so
// resident memory grows there without a leak; its leak checker looks for leaks instead.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kFreedMemoryIsReused = false;
#else
constexpr bool kFreedMemoryIsReused = true;
#endif

std::size_t residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
    }
    return 0;
}

// The file written and compared straight from the pool, so that the test's own copies do not
// show up as the controls' memory.
void writePrefix(const fs::path& path, const Bytes& pool, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(pool.data()), static_cast<std::streamsize>(size));
}
// The file's length when it is a prefix of the pool, else nothing.
std::optional<std::size_t> prefixLength(const fs::path& path, const Bytes& pool) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::array<char, 65536> buffer;
    std::size_t at = 0;
    while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) {
        const auto n = static_cast<std::size_t>(in.gcount());
        if (at + n > pool.size() || !std::equal(buffer.begin(), buffer.begin() + n,
                                                reinterpret_cast<const char*>(pool.data()) + at))
            return std::nullopt;
        at += n;
    }
    return at;
}

std::size_t openDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Sizes spread evenly over the orders of magnitude up to the largest, so that small files, the
// chunk boundaries and a few large files all come up.
std::size_t drawSize(std::mt19937& random) {
    std::uniform_real_distribution<double> exponent(0, std::log2(static_cast<double>(kMaxSize)));
    const auto size = static_cast<std::size_t>(std::exp2(exponent(random)));
    return random() % 8 == 0 ? 0 : std::min(size, kMaxSize);
}

TEST(Soak, TwoHundredTransfersThroughOnePairOfControls) {
    testing::ensureApplication();
    testing::clearJournal();
    QLocale::setDefault(QLocale::c());
    testing::ScratchFolder dir;
    const fs::path inbox = dir / "inbox";
    const fs::path source = dir / "source.bin";
    fs::create_directories(inbox);
    const std::uint32_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const Bytes pool = testing::randomBytes(kMaxSize, seed);

    FileIN in;
    FileOUT out;
    in.setLocalFolder(u16(inbox));
    in.setLocalIP(u"127.0.0.1");
    in.setLocalPort(0);
    out.setLocalFile(u16(source));
    out.setRemoteIP(u"127.0.0.1");

    // Where a cancel comes from, and after how many progress events of the sender.
    enum class CancelBy { Nobody, Sender, Receiver };
    CancelBy cancelBy = CancelBy::Nobody;
    int cancelAfter = 0, progress = 0, current = 0;
    bool inDone = false, outDone = false, inComplete = false, outComplete = false;
    in.FileComplete.connect([&] { inDone = inComplete = true; });
    in.Canceled.connect([&] { inDone = true; });
    in.SockError.connect([&](std::u16string&) { inDone = true; });
    out.FileComplete.connect([&] { outDone = outComplete = true; });
    out.Canceled.connect([&] { outDone = true; });
    out.SockError.connect([&](std::u16string&) { outDone = true; });
    out.Transfered.connect([&](std::int32_t&, std::u16string&) {
        if (++progress != cancelAfter) return;
        // Cancel re-enters the event loop; it runs once the handler has returned, and only
        // while this transfer is still the current one.
        QTimer::singleShot(0, [&, by = cancelBy, transfer = current] {
            if (transfer != current) return;
            if (by == CancelBy::Sender) out.Cancel();
            if (by == CancelBy::Receiver) in.Cancel();
        });
    });

    std::size_t baseRss = 0, baseFds = 0, peakRss = 0;
    int completed = 0, cancelled = 0;
    for (int i = 0; i < kTransfers; ++i) {
        const std::size_t size = drawSize(random);
        const std::int16_t packet =
            std::array<std::int16_t, 4>{1028, 8192, 16384, 32767}[random() % 4];
        const std::string name = "file" + std::to_string(i % 3) + ".bin";
        writePrefix(source, pool, size);
        const std::uint64_t chunks = size == 0 ? 1 : (size + packet - 5) / (packet - 4);
        cancelBy = random() % 6 == 0 ? (random() % 2 ? CancelBy::Sender : CancelBy::Receiver)
                                     : CancelBy::Nobody;
        cancelAfter = cancelBy == CancelBy::Nobody ? 0 : 1 + static_cast<int>(random() % chunks);
        progress = 0;
        current = i;
        inDone = outDone = inComplete = outComplete = false;
        SCOPED_TRACE("transfer " + std::to_string(i) + ": " + std::to_string(size) +
                     " bytes, packets of " + std::to_string(packet));

        in.Listen();
        out.setRemoteFile(u16(fs::path(name)));
        out.setRemotePort(in.LocalPort());
        out.setPacketSize(packet);
        out.Connect();
        ASSERT_TRUE(waitFor([&] { return inDone && outDone; }, 60000))
            << "receiver done " << inDone << ", sender done " << outDone;

        const fs::path arrived = inbox / name;
        const fs::path part = inbox / (name + ".part");
        if (inComplete && outComplete) {
            ++completed;
            EXPECT_EQ(prefixLength(arrived, pool), size) << "the file arrived changed";
            EXPECT_FALSE(fs::exists(part));
        } else {
            // Only a cancel ends a transfer early here, and it leaves what arrived as a prefix.
            ++cancelled;
            EXPECT_NE(cancelBy, CancelBy::Nobody);
            const auto held = prefixLength(part, pool);
            ASSERT_TRUE(held.has_value()) << "the partial file is not a prefix of the source";
            EXPECT_LE(*held, size);
        }
        EXPECT_TRUE(testing::journal().reports.empty());
        out.Disconnect();
        in.Disconnect();
        // What the transfer left is removed, so the folder does not grow either.
        fs::remove(arrived);
        fs::remove(part);
        current = -1;
        waitFor([] { return false; }, 5);  // closed connections are let go
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        if (i + 1 == kWarmUp) {
            baseRss = residentKiB();
            baseFds = openDescriptors();
        }
        if (i + 1 > kWarmUp) {
            peakRss = std::max(peakRss, residentKiB());
            EXPECT_LE(openDescriptors(), baseFds + 2) << "open file descriptors grow";
        }
    }
    EXPECT_GT(completed, kTransfers / 2);
    EXPECT_GT(cancelled, 0);
    // Growth within what one transfer's buffers and the allocator's caching explain.
    if (kFreedMemoryIsReused) {
        EXPECT_LE(peakRss, baseRss + 24 * 1024)
            << "resident memory grew from " << baseRss << " KiB to " << peakRss << " KiB";
    }
    EXPECT_LE(openDescriptors(), baseFds + 2);
}

}  // namespace
}  // namespace skiffline
