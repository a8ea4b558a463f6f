#include "cipher/stream/clsDS2.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "cipher/framework/FileOperation.h"
#include "platform/component/ClassBuilder.h"
#include "platform/component/Error.h"
#include "platform/random/Entropy.h"
#include "platform/text/CodePage.h"
#include "platform/text/Hex.h"

namespace ravelin {
namespace ds2 {
namespace {

// F(v, k) = (v + k) mod 255 for two bytes, indexed by their sum (0 to 510): the sums 255 and 510
// both give 0, so key bytes 0 and 255 act alike. The table from k on is the row F(., k).
constexpr auto kSumMod255 = [] {
    std::array<std::uint8_t, 511> t{};
    for (std::size_t s = 0; s < t.size(); ++s) t[s] = static_cast<std::uint8_t>(s % 255);
    return t;
}();

// Pass i of a group runs kLag windows behind pass i - 1: the byte it reads at window p is final
// once pass i - 1 has done window p - 1.
constexpr std::size_t kLag = 2;

}  // namespace

WindowKeys::WindowKeys(std::span<const std::uint8_t> key) : period_(key.size() - 1) {
    rows_.resize(period_ + kLag * (kPassesAtOnce - 1));
    for (std::size_t m = 0; m < rows_.size(); ++m) {
        const std::size_t k = m % period_;
        rows_[m] = {kSumMod255.data() + key[k], kSumMod255.data() + key[k + 1]};
    }
}

namespace {

// Forward windows from .. to (inclusive) of one pass, at pointing at frame position begin; the
// byte in hand for window from comes in x and the one for the window after to goes back in it.
// The second byte a window writes is the first byte the next one reads: it stays in hand.
void forwardWindows(std::uint8_t* at, std::size_t begin, std::size_t from, std::size_t to,
                    const WindowKeys& keys, std::uint8_t& x) {
    std::uint8_t* d = at - begin;
    const WindowKeys::Rows* const pairs = &keys[0];
    std::uint8_t hand = x;
    for (std::size_t p = from; p <= to;) {
        std::size_t m = p % keys.period();
        const std::size_t run = std::min(keys.period() - m, to - p + 1);
        for (const std::size_t end = m + run; m < end; ++m, ++p) {
            const WindowKeys::Rows rows = pairs[m];
            const std::uint8_t y = d[p + 1];
            const std::uint8_t x1 = hand ^ rows.a[y];
            const std::uint8_t y1 = y ^ x1;
            d[p] = x1 ^ rows.b[y1];
            hand = y1;
        }
    }
    x = hand;
}

}  // namespace

void encryptPass(std::span<std::uint8_t> data, const WindowKeys& keys) {
    if (data.size() < 2) return;
    std::uint8_t x = data[0];
    forwardWindows(data.data(), 0, 0, data.size() - 2, keys, x);
    data[data.size() - 1] = x;
}

namespace {

// The inverse window at p: carry is the byte that the window at p + 1 left for p + 1, and the
// byte this window leaves for p comes back in it.
[[gnu::always_inline]] inline void backwardWindow(std::uint8_t* d, std::size_t p,
                                                  std::uint8_t& carry,
                                                  const WindowKeys::Rows& rows) {
    const std::uint8_t x1 = d[p] ^ rows.b[carry];
    const std::uint8_t y = carry ^ x1;
    d[p + 1] = y;
    carry = x1 ^ rows.a[y];
}

}  // namespace

template <std::size_t Count>
void decryptPasses(std::span<std::uint8_t> data, const WindowKeys& keys) {
    static_assert(Count >= 1 && Count <= kPassesAtOnce);
    if (data.size() < 2) return;
    const std::size_t windows = data.size() - 1;
    const std::size_t period = keys.period();
    std::uint8_t* d = data.data();
    const WindowKeys::Rows* const pairs = &keys[0];
    std::uint8_t carries[Count] = {};

    // At step s pass i stands at its window t = s - kLag * i, counted from the last one.
    const auto step = [&](std::size_t s) {
        for (std::size_t i = 0; i < Count; ++i) {
            if (s < kLag * i || s - kLag * i >= windows) continue;
            const std::size_t t = s - kLag * i;
            const std::size_t p = windows - 1 - t;
            if (t == 0) carries[i] = d[windows];
            backwardWindow(d, p, carries[i], pairs[p % period]);
            if (p == 0) d[0] = carries[i];
        }
    };
    constexpr std::size_t kAllStarted = kLag * (Count - 1);
    std::size_t s = 0;
    for (; s <= kAllStarted && s < windows + kAllStarted; ++s) step(s);
    // Every pass under way and none at its last window: pass i is kLag * i windows above pass 0,
    // and so is its key pair in the repeated rows.
    if (s + 1 < windows) {
        std::size_t m = (windows - 1 - s) % period;
        for (; s + 1 < windows; ++s) {
            const std::size_t p = windows - 1 - s;
            for (std::size_t i = 0; i < Count; ++i) {
                backwardWindow(d, p + kLag * i, carries[i], pairs[m + kLag * i]);
            }
            m = (m == 0 ? period : m) - 1;
        }
    }
    for (; s < windows + kAllStarted; ++s) step(s);
}

template void decryptPasses<1>(std::span<std::uint8_t>, const WindowKeys&);
template void decryptPasses<kPassesAtOnce>(std::span<std::uint8_t>, const WindowKeys&);

namespace {

// The steps of a group of passes side by side: pass k works at steps from[k] .. to[k] (at none
// when from[k] > to[k]). The steps where every pass is under way and none is at its first or last
// window go to core(begin, end) as one stretch, which needs no checks; the others one by one to
// checked(s).
struct GroupSteps {
    std::int64_t from[kPassesAtOnce], to[kPassesAtOnce];

    template <class Checked, class Core>
    void run(Checked&& checked, Core&& core) const {
        std::int64_t allStarted = 0, firstEnded = std::numeric_limits<std::int64_t>::max(), end = 0;
        for (std::size_t k = 0; k < kPassesAtOnce; ++k) {
            if (from[k] > to[k]) {
                firstEnded = -1;  // a pass with nothing to do: every step is checked
                continue;
            }
            allStarted = std::max(allStarted, from[k]);
            firstEnded = std::min(firstEnded, to[k]);
            end = std::max(end, to[k] + 1);
        }
        std::int64_t s = 0;
        for (; s <= allStarted && s < end; ++s) checked(s);
        if (s < firstEnded) {
            core(s, firstEnded);
            s = firstEnded;
        }
        for (; s < end; ++s) checked(s);
    }
};

}  // namespace

// Passes first .. first + kPassesAtOnce - 1 side by side, each from its next window down to its
// limit (pass first + k: lowest + k, or window 0 when the region reaches the frame's start). At
// step s pass k stands at window top - s + kLag * k, so that the byte it reads there is final: its
// predecessor did the window below it at least a step before. The steps where every pass is under
// way and none is at its first or last window need no checks (GroupSteps).
void Sweep::backwardGroup(std::uint8_t* d, int first, std::int64_t lowest, bool toStart) {
    constexpr auto kGroup = static_cast<std::int64_t>(kPassesAtOnce);
    constexpr auto kStep = static_cast<std::int64_t>(kLag);
    const auto windows = static_cast<std::int64_t>(length_) - 1;
    const std::size_t period = keys_.period();
    const WindowKeys::Rows* const pairs = &keys_[0];
    std::int64_t high[kGroup], low[kGroup];
    std::int64_t top = std::numeric_limits<std::int64_t>::min();
    for (std::int64_t k = 0; k < kGroup; ++k) {
        high[k] = next_[first + k];
        low[k] = toStart ? 0 : lowest + k;
        if (high[k] >= low[k]) top = std::max(top, high[k] - kStep * k);
    }
    if (top == std::numeric_limits<std::int64_t>::min()) return;
    std::uint8_t carries[kGroup];
    for (std::int64_t k = 0; k < kGroup; ++k) carries[k] = carry_[first + k];

    const auto checkedStep = [&](std::int64_t s) {
        for (std::int64_t k = 0; k < kGroup; ++k) {
            const std::int64_t p = top - s + kStep * k;
            if (p < low[k] || p > high[k]) continue;
            if (p == windows - 1) carries[k] = d[length_ - 1];
            backwardWindow(d, static_cast<std::size_t>(p), carries[k],
                           pairs[static_cast<std::size_t>(p) % period]);
            if (p == 0) d[0] = carries[k];
        }
    };
    GroupSteps steps;
    for (std::int64_t k = 0; k < kGroup; ++k) {
        steps.from[k] = top + kStep * k - high[k];
        steps.to[k] = top + kStep * k - low[k];
    }
    steps.run(checkedStep, [&](std::int64_t s, std::int64_t end) {
        std::size_t m = static_cast<std::size_t>(top - s) % period;
        for (; s < end; ++s) {
            const auto p = static_cast<std::size_t>(top - s);
            for (std::int64_t k = 0; k < kGroup; ++k) {
                backwardWindow(d, p + kLag * k, carries[k], pairs[m + kLag * k]);
            }
            m = (m == 0 ? period : m) - 1;
        }
    });

    for (std::int64_t k = 0; k < kGroup; ++k) {
        carry_[first + k] = carries[k];
        if (high[k] >= low[k]) next_[first + k] = low[k] - 1;
    }
}

// The forward counterpart of backwardGroup: pass first + k goes from its next window up to
// highest - k (or the frame's last window when the region reaches the frame's end), standing at
// window bottom + s - kLag * k at step s, so that the byte after its window is final: its
// predecessor did that window at least a step before.
void Sweep::forwardGroup(std::uint8_t* d, int first, std::int64_t highest, bool toEnd) {
    constexpr auto kGroup = static_cast<std::int64_t>(kPassesAtOnce);
    constexpr auto kStep = static_cast<std::int64_t>(kLag);
    const auto windows = static_cast<std::int64_t>(length_) - 1;
    const std::size_t period = keys_.period();
    const WindowKeys::Rows* const pairs = &keys_[0];
    std::int64_t low[kGroup], high[kGroup];
    std::int64_t bottom = std::numeric_limits<std::int64_t>::max();
    for (std::int64_t k = 0; k < kGroup; ++k) {
        low[k] = next_[first + k];
        high[k] = toEnd ? windows - 1 : highest - k;
        if (low[k] <= high[k]) bottom = std::min(bottom, low[k] + kStep * k);
    }
    if (bottom == std::numeric_limits<std::int64_t>::max()) return;
    std::uint8_t hands[kGroup];
    for (std::int64_t k = 0; k < kGroup; ++k) hands[k] = carry_[first + k];

    const auto window = [&](std::int64_t k, std::size_t p, const WindowKeys::Rows& rows) {
        const std::uint8_t y = d[p + 1];
        const std::uint8_t x1 = hands[k] ^ rows.a[y];
        const std::uint8_t y1 = y ^ x1;
        d[p] = x1 ^ rows.b[y1];
        hands[k] = y1;
    };
    const auto checkedStep = [&](std::int64_t s) {
        for (std::int64_t k = 0; k < kGroup; ++k) {
            const std::int64_t p = bottom + s - kStep * k;
            if (p < low[k] || p > high[k]) continue;
            if (p == 0) hands[k] = d[0];
            window(k, static_cast<std::size_t>(p), pairs[static_cast<std::size_t>(p) % period]);
            if (p == windows - 1) d[length_ - 1] = hands[k];
        }
    };
    GroupSteps steps;
    for (std::int64_t k = 0; k < kGroup; ++k) {
        steps.from[k] = low[k] - bottom + kStep * k;
        steps.to[k] = high[k] - bottom + kStep * k;
    }
    steps.run(checkedStep, [&](std::int64_t s, std::int64_t end) {
        // The last pass of the group stands lowest; the others' key pairs follow it in the
        // repeated rows.
        constexpr std::size_t kSpan = kLag * (kPassesAtOnce - 1);
        std::size_t m = static_cast<std::size_t>(bottom + s - kStep * (kGroup - 1)) % period;
        for (; s < end; ++s) {
            const auto lowest = static_cast<std::size_t>(bottom + s - kStep * (kGroup - 1));
            for (std::int64_t k = 0; k < kGroup; ++k) {
                const std::size_t above = kSpan - kLag * static_cast<std::size_t>(k);
                window(k, lowest + above, pairs[m + above]);
            }
            m = m + 1 == period ? 0 : m + 1;
        }
    });

    for (std::int64_t k = 0; k < kGroup; ++k) {
        carry_[first + k] = hands[k];
        if (low[k] <= high[k]) next_[first + k] = high[k] + 1;
    }
}

Sweep::Sweep(const WindowKeys& keys, std::size_t length, Direction direction)
    : keys_(keys), length_(length), direction_(direction) {
    next_.fill(direction == Direction::Forward ? 0 : static_cast<std::int64_t>(length) - 2);
}

std::size_t Sweep::run(std::uint8_t* region, std::size_t begin, std::size_t size, bool last) {
    std::uint8_t* d = region - begin;
    if (direction_ == Direction::Forward) {
        // Pass 0 needs the byte after its window; each later pass, its predecessor one window
        // further on.
        const auto highest = static_cast<std::int64_t>(begin + size) - 2;
        for (int first = 0; first < kPasses; first += static_cast<int>(kPassesAtOnce)) {
            forwardGroup(d, first, highest - first, last);
        }
        return last ? size : static_cast<std::size_t>(next_[kPasses - 1]) - begin;
    }
    // Backward, pass 0 needs its window's own byte; each later pass, its predecessor one window
    // further down.
    for (int first = 0; first < kPasses; first += static_cast<int>(kPassesAtOnce)) {
        backwardGroup(d, first, static_cast<std::int64_t>(begin) + first, last);
    }
    if (last) return size;
    // Pass 15 has stored every byte above the one in its hand.
    const auto firstFinal = static_cast<std::size_t>(next_[kPasses - 1] + 2);
    return begin + size - std::max(firstFinal, begin);
}

}  // namespace ds2

namespace {

constexpr std::size_t kHeadFill = 3;
constexpr std::size_t kTailFill = 2;
constexpr std::size_t kFill = kHeadFill + kTailFill;
// The key index is a signed 16-bit integer.
constexpr std::size_t kMaxKeyLength = 32768;

[[noreturn]] void raise(std::int32_t number) {
    throw platform::Error::standard(number);
}

// Short keys are lengthened in the caller's array with bytes 1 up to three bytes.
void extendKey(ByteArray& key) {
    if (key.size() < 3) key.resize(3, 1);
    if (key.size() > kMaxKeyLength) raise(platform::errc::kOverflow);
}

// Filler bytes are random values from 1 to 254, from the system's entropy source (decryption
// never reads them, so nothing asks for a reproducible generator).
void fillRandomly(std::span<std::uint8_t* const> positions) {
    std::array<std::uint8_t, 16> pool{};
    std::size_t used = pool.size();
    for (std::uint8_t* const at : positions) {
        do {
            if (used == pool.size()) {
                platform::random::fillRandom(pool.data(), pool.size());
                used = 0;
            }
            *at = pool[used++];
        } while (*at == 0 || *at == 255);
    }
}

// Pass i of sixteen reports i * 100 / 16 rounded half to even: 6, 12, 19, 25, ..., 100.
std::int16_t passPercent(int pass) {
    return static_cast<std::int16_t>(std::nearbyint(pass * 100.0 / ds2::kPasses));
}

}  // namespace

// Decryption runs its passes a few at a time; each pass's event follows once it is done.
void clsDS2::runPasses(ByteArray& data, const ByteArray& key, Direction direction) {
    const ds2::WindowKeys keys(key);
    const int passesAtOnce = direction == Direction::Decrypt ? ds2::kPassesAtOnce : 1;
    for (int done = 0; done < ds2::kPasses;) {
        if (direction == Direction::Decrypt) {
            ds2::decryptPasses<ds2::kPassesAtOnce>(data, keys);
        } else {
            ds2::encryptPass(data, keys);
        }
        for (const int end = done + passesAtOnce; done < end;) {
            std::int16_t percent = passPercent(++done);
            Progress(percent);
        }
    }
}

platform::Variant clsDS2::EncryptByte(ByteArray& DS, ByteArray& Key) {
    encrypt(DS, Key);
    return platform::Variant(DS);
}

platform::Variant clsDS2::DecryptByte(ByteArray& DS, ByteArray& Key) {
    decrypt(DS, Key);
    return platform::Variant(DS);
}

void clsDS2::encrypt(ByteArray& DS, ByteArray& Key) {
    extendKey(Key);
    const std::size_t payload = DS.size();
    if (payload > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - kFill) {
        raise(platform::errc::kOverflow);
    }
    DS.resize(payload + kFill);
    std::memmove(DS.data() + kHeadFill, DS.data(), payload);
    std::uint8_t* const d = DS.data();
    const std::size_t last = DS.size() - 1;
    fillRandomly(std::array{d, d + 1, d + 2, d + last, d + last - 1});
    runPasses(DS, Key, Direction::Encrypt);
}

void clsDS2::decrypt(ByteArray& DS, ByteArray& Key) {
    extendKey(Key);
    runPasses(DS, Key, Direction::Decrypt);
    if (DS.size() < kFill) raise(platform::errc::kSubscriptOutOfRange);
    DS.erase(DS.end() - kTailFill, DS.end());
    DS.erase(DS.begin(), DS.begin() + kHeadFill);
}

std::u16string clsDS2::EncryptString(const std::u16string& Text, const std::u16string& Key) {
    ByteArray data = platform::text::toAnsi(Text);
    ByteArray key = platform::text::toAnsi(Key);
    encrypt(data, key);
    return platform::text::toHex16(data.data(), data.size());
}

std::u16string clsDS2::DecryptString(const std::u16string& Text, const std::u16string& Key) {
    ByteArray data = platform::text::fromHexLeadingDigits(Text);
    ByteArray key = platform::text::toAnsi(Key);
    decrypt(data, key);
    return platform::text::fromAnsi(data);
}

std::u16string clsDS2::EnHex(const std::u16string& Data) {
    const ByteArray bytes = platform::text::toAnsi(Data);
    return platform::text::toHex16(bytes.data(), bytes.size());
}

bool clsDS2::EncryptFile(const std::u16string& InFile, const std::u16string& OutFile,
                         bool Overwrite, const std::u16string& Key) {
    return transformFile(InFile, OutFile, Overwrite, Key, Direction::Encrypt);
}

bool clsDS2::DecryptFile(const std::u16string& InFile, const std::u16string& OutFile,
                         bool Overwrite, const std::u16string& Key) {
    return transformFile(InFile, OutFile, Overwrite, Key, Direction::Decrypt);
}

void clsDS2::raisePassEvents() {
    for (int pass = 1; pass <= ds2::kPasses; ++pass) {
        std::int16_t percent = passPercent(pass);
        Progress(percent);
    }
}

// Encrypting a file appends one space to its bytes; decrypting takes it off again, so that a
// file comes back exactly.
bool clsDS2::transformFile(const std::u16string& inFile, const std::u16string& outFile,
                           bool overwrite, const std::u16string& key, Direction direction) {
    return fileroad::tryFileOperation(
        inFile, outFile, overwrite,
        [&](const fileroad::SourceFile& source, fileroad::Output& output) {
            ByteArray keyBytes = platform::text::toAnsi(key);
            if (direction == Direction::Encrypt) {
                encryptFile(source, keyBytes, output, Space::Appended);
            } else {
                decryptFile(source, keyBytes, output, Space::Appended);
            }
            return true;
        },
        lastFileFailure_);
}

void clsDS2::encryptStream(const std::filesystem::path& source, const std::u16string& key,
                           ResultSink& result) {
    fileroad::streamToSink(source, result,
                           [&](const fileroad::SourceFile& file, fileroad::Output& output) {
                               ByteArray keyBytes = platform::text::toAnsi(key);
                               encryptFile(file, keyBytes, output, Space::None);
                           });
}

void clsDS2::decryptStream(const std::filesystem::path& source, const std::u16string& key,
                           ResultSink& result) {
    fileroad::streamToSink(source, result,
                           [&](const fileroad::SourceFile& file, fileroad::Output& output) {
                               ByteArray keyBytes = platform::text::toAnsi(key);
                               decryptFile(file, keyBytes, output, Space::None);
                           });
}

namespace {

constexpr std::uint8_t kAppended = 32;
// Room in each piece for the bytes a sweep has not finished with.
constexpr std::size_t kRoom = ds2::Sweep::kMostUnfinished;

}  // namespace

// The frame of the file's bytes (and the appended space), swept a piece at a time from its
// start; the sixteen passes end together at the frame's end, and their events follow.
void clsDS2::encryptFile(const platform::files::SourceFile& source, ByteArray& key,
                         fileroad::Output& output, Space space) {
    extendKey(key);
    const std::size_t appended = space == Space::Appended ? 1 : 0;
    if (source.size() > largestSourceToEncrypt() + 1 - appended) {
        raise(platform::errc::kOverflow);
    }
    const auto n = static_cast<std::size_t>(source.size());
    const std::size_t length = n + appended + kFill;
    std::array<std::uint8_t, kFill> fillers{};
    fillRandomly(std::array{&fillers[0], &fillers[1], &fillers[2], &fillers[4], &fillers[3]});
    const std::array<std::size_t, kFill> fillerAt{0, 1, 2, length - 2, length - 1};

    const ds2::WindowKeys keys(key);
    ds2::Sweep sweep(keys, length, ds2::Sweep::Direction::Forward);
    const fileroad::PieceShape shape = fileroad::pieceShape(false);
    const std::size_t piece = shape.pieceSize;
    std::array<std::uint8_t, kRoom> unfinished{};
    std::size_t held = 0;
    fileroad::runPieces(shape,
                        {(length + piece - 1) / piece, kRoom + std::min(piece, length),
                         [&](fileroad::Piece& p) {
                             const std::size_t begin = p.index * piece,
                                               end = std::min(length, begin + piece);
                             std::uint8_t* at = p.data + kRoom - begin;
                             const std::size_t from = std::max(begin, kHeadFill);
                             const std::size_t to = std::max(from, std::min(end, kHeadFill + n));
                             if (to > from) source.readAt(from - kHeadFill, at + from, to - from);
                             if (appended && begin <= kHeadFill + n && kHeadFill + n < end)
                                 at[kHeadFill + n] = kAppended;
                             for (std::size_t f = 0; f < kFill; ++f) {
                                 if (begin <= fillerAt[f] && fillerAt[f] < end)
                                     at[fillerAt[f]] = fillers[f];
                             }
                             p.offset = begin;
                             p.size = end - begin;
                         },
                         [&](fileroad::Piece& p) {
                             const std::size_t begin = static_cast<std::size_t>(p.offset);
                             std::uint8_t* region = p.data + kRoom - held;
                             std::copy_n(unfinished.begin(), held, region);
                             const std::size_t size = held + p.size;
                             const std::size_t final =
                                 sweep.run(region, begin - held, size, begin + p.size == length);
                             p.from = kRoom - held;
                             p.offset = begin - held;
                             std::copy(region + final, region + size, unfinished.begin());
                             held = size - final;
                             p.size = final;
                         },
                         [](fileroad::Piece&) {}},
                        output);
    raisePassEvents();
}

// Swept a piece at a time from the frame's end; frame positions 3 .. L - 3 are the plaintext,
// less its last byte when that is the space the file's encryption appended.
void clsDS2::decryptFile(const platform::files::SourceFile& source, ByteArray& key,
                         fileroad::Output& output, Space space) {
    if (source.size() < kFill) {
        // Too short to hold a frame: the passes run and the result cannot be cut out.
        ByteArray data(source.size());
        source.readAt(0, data.data(), data.size());
        decrypt(data, key);
    }
    extendKey(key);
    const auto length = static_cast<std::size_t>(source.size());
    const ds2::WindowKeys keys(key);
    ds2::Sweep sweep(keys, length, ds2::Sweep::Direction::Backward);
    const fileroad::PieceShape shape = fileroad::pieceShape(false);
    const std::size_t piece = shape.pieceSize;
    const std::size_t plainEnd = length - kTailFill;  // one past the last plaintext position
    std::array<std::uint8_t, kRoom> unfinished{};
    std::size_t held = 0;
    fileroad::runPieces(shape,
                        {(length + piece - 1) / piece, kRoom + std::min(piece, length),
                         [&](fileroad::Piece& p) {
                             const std::size_t end = length - std::min(length, p.index * piece);
                             const std::size_t begin = end - std::min(end, piece);
                             source.readAt(begin, p.data, end - begin);
                             p.offset = begin;
                             p.size = end - begin;
                         },
                         [&](fileroad::Piece& p) {
                             const std::size_t begin = static_cast<std::size_t>(p.offset);
                             std::copy_n(unfinished.begin(), held, p.data + p.size);
                             const std::size_t size = p.size + held;
                             const std::size_t final = sweep.run(p.data, begin, size, begin == 0);
                             const std::size_t finalFrom = begin + size - final,
                                               finalTo = begin + size;
                             std::copy_n(p.data, size - final, unfinished.begin());
                             held = size - final;
                             std::size_t from = std::max(finalFrom, kHeadFill);
                             std::size_t to = std::max(from, std::min(finalTo, plainEnd));
                             if (space == Space::Appended && to == plainEnd && to > from &&
                                 p.data[to - 1 - begin] == kAppended)
                                 --to;
                             p.from = from - begin;
                             p.size = to - from;
                             p.offset = from - kHeadFill;
                         },
                         [](fileroad::Piece&) {}},
                        output);
    raisePassEvents();
}

// The frame is at most 2^31 - 1 bytes: the file, its appended space and the five fillers.
std::uint64_t clsDS2::largestSourceToEncrypt() const {
    return std::numeric_limits<std::int32_t>::max() - kFill - 1;
}

void* clsDS2::queryInterface(std::string_view name) {
    if (name == FileLimits::kInterfaceName) return static_cast<FileLimits*>(this);
    if (name == FileOperationFailure::kInterfaceName) {
        return static_cast<FileOperationFailure*>(this);
    }
    if (name == StreamedOperations::kInterfaceName) return static_cast<StreamedOperations*>(this);
    return Implements::queryInterface(name);
}

const platform::ClassInfo& clsDS2::classInfo() const {
    using platform::optional;
    using platform::Param;
    static const platform::ClassInfo info =
        platform::ClassBuilder("Ravelin", "clsDS2")
            .method<&clsDS2::DecryptByte>("DecryptByte", {"DS", "Key"})
            .method<&clsDS2::DecryptFile>("DecryptFile",
                                          {"InFile", "OutFile", "Overwrite", optional("Key")})
            .method<&clsDS2::DecryptString>("DecryptString",
                                            {Param("Text").byValue(), Param("Key").byValue()})
            .method<&clsDS2::EncryptByte>("EncryptByte", {"DS", "Key"})
            .method<&clsDS2::EncryptFile>("EncryptFile",
                                          {"InFile", "OutFile", "Overwrite", optional("Key")})
            .method<&clsDS2::EncryptString>("EncryptString",
                                            {Param("Text").byValue(), Param("Key").byValue()})
            .method<&clsDS2::EnHex>("EnHex", {"Data"})
            .event<std::int16_t&>("Progress", {"Percent"}, 1)
            .build();
    return info;
}

}  // namespace ravelin
