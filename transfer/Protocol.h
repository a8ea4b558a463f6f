#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component/Error.h"
#include "transfer/Digest.h"

// The wire protocol between FileIN (R) and FileOUT (S); transfer/PROTOCOL.md tells it in full.
// Every message is a three-digit code and the section sign 0xA7 (written § below); what follows
// depends on the code. With a peer that speaks only the base protocol, each side sends exactly:
//   R->S 010§ greeting   020§ data request   999§ chunk acknowledgement   040§ cancel
//   S->R 010§name§size§ announcement   020§<chunk bytes> data   030§ end of file   040§ cancel
// and the sender keeps at most one chunk unacknowledged.
//
// Our extension is negotiated, in fields that start with a letter (a message code starts with a
// digit, so no reader that looks for a code at that place takes a field for one):
//   R->S 010§Skiffline/1 window=512 bytes=B confirm=1 digest=sha256§
//                                                       greeting that advertises the extension
//   S->R 010§name§size§Skiffline/1 chunk=C window=W digest=sha256§
//                                                       announcement, only to such a receiver
//                                                       (digest= only when the greeting had it)
//   S->R 030§Skiffline/1 sha256=HEX§                   end of file with the SHA-256 of the file,
//                                                       after an announcement with digest=
//   S->R ... window=W batch=I/N§                       the same for file I of a batch of N, each
//                                                       file on a connection of its own
//   R->S 040§Skiffline/1 reason=CODE text=TEXT§        cancel with its reason, only to a sender
//                                                       whose announcement carried the field
//   S->R ... digest=sha256 resume=1§                   announcement of a sender that takes an
//                                                       offer to resume, to such a receiver
//   R->S Skiffline/1 offset=K sha256=HEX§020§          the offer: the receiver's own partial
//                                                       file of the name holds K bytes whose
//                                                       SHA-256 is HEX, a field of its own just
//                                                       before the data request, only to a
//                                                       sender that said resume=1
//   S->R Skiffline/1 from=K§ or Skiffline/1 from=0§    the answer to an offer, before any data:
//                                                       the data from K on (the prefixes agree),
//                                                       or the whole file again
//   S->R 050§Skiffline/1 tls=1§<TLS records>           the switch to TLS, only to a greeting that
//                                                       carried tls=1; every byte after it either
//                                                       way is TLS, and inside it R greets again
//   R->S 030§                                          the file is stored, after S's 030§, only
//                                                       to such a sender and from a receiver
//                                                       that advertised confirm=1; with
//                                                       sha256=HEX, its own digest of the stored
//                                                       file, when the announcement had digest=
// With the extension both ways the sender keeps up to W chunks unacknowledged, W being the
// receiver's window of B bytes in data messages of PacketSize bytes (or its window of chunks,
// from a receiver that states no bytes), and every chunk still gets its 999§. A field whose tag
// is not ours is passed over, as an unknown code is.
namespace skiffline::protocol {

inline constexpr std::uint8_t kSeparator = 0xA7;
inline constexpr std::size_t kCodeMessageSize = 4;  // three digits and the separator

using Code = std::array<char, 3>;
inline constexpr Code kGreetingOrAnnouncement{'0', '1', '0'};
inline constexpr Code kDataRequestOrData{'0', '2', '0'};
inline constexpr Code kEndOfFile{'0', '3', '0'};
inline constexpr Code kCancel{'0', '4', '0'};
inline constexpr Code kAcknowledgement{'9', '9', '9'};
inline constexpr Code kSwitchToTls{'0', '5', '0'};

// PacketSize bounds: a data message must carry at least one file byte and its length fits the
// 16-bit property.
inline constexpr std::int32_t kMinPacketSize = 5;
inline constexpr std::int32_t kMaxPacketSize = 32767;
inline constexpr std::uint32_t kMaxChunkLength = kMaxPacketSize - kCodeMessageSize;
// Limits on what a side buffers while it waits for the end of an announcement or a field.
inline constexpr std::size_t kMaxNameBytes = 4096;
inline constexpr std::size_t kMaxSizeDigits = 20;
inline constexpr std::size_t kMaxFieldBytes = 1024;

// The extension's tag, and the windows our receiver advertises: bytes of data messages that a
// sender may keep unacknowledged, and the same in chunks for senders that predate the window of
// bytes. 32 MiB is twice the bandwidth-delay product of a 150 MB/s path with a 100 ms round trip,
// and more than a plain TCP stream keeps in flight with the kernel's default buffers, so the
// window never holds a transfer back behind what TCP itself allows; the receiver reads as bytes
// come, so it is also the most that can wait in its memory while its host's handler runs.
inline constexpr std::string_view kExtensionTag = "Skiffline/1";
inline constexpr std::uint32_t kReceiverWindow = 512;
inline constexpr std::uint32_t kReceiverWindowBytes = 32u << 20;
// The most chunks a sender keeps unacknowledged, what an announcement's window= can state.
inline constexpr std::uint32_t kMaxWindow = 65535;
// The most files a batch= item may state: a sender cannot keep a receiver that waits for the
// rest of its batch alive beyond that many transfers.
inline constexpr std::uint32_t kMaxBatchFiles = 1000000;
// The largest offset an offer or its answer may state: the largest file size either side takes.
inline constexpr std::uint64_t kMaxOffset = 0x7FFFFFFFFFFFFFFF;

using Bytes = std::vector<std::uint8_t>;

// Why a receiver cancelled, as its cancel tells a sender that speaks the extension.
namespace reason {
inline constexpr std::string_view kRefused = "refused";      // the file was turned down
inline constexpr std::string_view kFailed = "failed";        // it could not be stored
inline constexpr std::string_view kProtocol = "protocol";    // bytes that fit no message
inline constexpr std::string_view kTimeout = "timeout";      // the time limit ran out
inline constexpr std::string_view kCancelled = "cancelled";  // the receiving host cancelled
inline constexpr std::string_view kCorrupt = "corrupt";  // the copy's digest is not the sender's
}  // namespace reason

// Where a file stands in a batch its sender announces it in: file `index` of `count`, from 1.
// {0, 0}: no batch (one file, or a sender that does not say).
struct BatchPosition {
    std::uint32_t index = 0;
    std::uint32_t count = 0;
    bool last() const { return index == count; }
    friend bool operator==(const BatchPosition&, const BatchPosition&) = default;
};

// What an extension field says; items a field does not carry stay 0 or empty.
struct Extension {
    std::uint32_t window = 0;  // in chunks
    std::uint32_t bytes = 0;   // the window in bytes
    bool confirm = false;      // the receiver confirms that the file is stored
    bool digest = false;       // digest=sha256: the side takes the file's SHA-256
    bool resume = false;       // resume=1: the sender takes an offer to resume
    std::uint64_t offset = 0;  // an offer: the length of the receiver's partial file, from 1
    std::optional<std::uint64_t> from;  // the answer to an offer: where the data starts
    bool tls = false;          // tls=1: the side switches to TLS
    std::uint32_t chunk = 0;
    BatchPosition batch;                 // 1 <= index <= count <= kMaxBatchFiles when stated
    std::optional<Sha256Digest> sha256;  // the file's digest, at its end
    std::string reason;                  // a word of letters
    std::u16string text;                 // in the code page, without the separator
    friend bool operator==(const Extension&, const Extension&) = default;
};

std::array<std::uint8_t, kCodeMessageSize> codeMessage(const Code& code);
// 010§ alone, or with the field that advertises the extension: our receiver's windows, its
// confirmation of the stored file and, with offerDigest, that it checks the file's digest, with
// offerTls, that it takes the switch to TLS.
Bytes greeting(bool advertise, bool offerDigest = false, bool offerTls = false);
// 050§Skiffline/1 tls=1§, the sender's switch to TLS; its first TLS record follows directly.
Bytes switchToTls();
// 010§name§size§ (the name in the code page, the size in decimal), with the extension field
// when chunk is not 0, and in it the batch position when one is given, digest=sha256 with
// digest and resume=1 with resume.
Bytes announcement(std::u16string_view name, std::uint64_t size, std::uint32_t chunk = 0,
                   std::uint32_t window = 0, BatchPosition batch = {}, bool digest = false,
                   bool resume = false);
// The offer of a partial file of length bytes (at least 1) whose SHA-256 is digest, and the data
// request it comes with: Skiffline/1 offset=K sha256=HEX§020§.
Bytes resumeOffer(std::uint64_t length, const Sha256Digest& digest);
// The sender's answer to an offer: Skiffline/1 from=K§, K the offer's length or 0.
Bytes resumeAnswer(std::uint64_t from);
// 030§, with the field that carries the digest when there is one: the sender's end of file and
// the receiver's word that the file is stored have the same form.
Bytes endOfFile(const std::optional<Sha256Digest>& digest = std::nullopt);
// 040§, with the reason field when reason is not empty.
Bytes cancel(std::string_view reason = {}, std::u16string_view text = {});

// The code of a four-byte message, or nothing when the bytes are not three digits and the
// separator.
std::optional<Code> codeOf(std::span<const std::uint8_t, kCodeMessageSize> message);

// Whether a byte at the start of a message begins an extension field.
inline bool beginsField(std::uint8_t b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}
// One field without its separator: what it says, or nothing when it is not ours. Malformed items
// of our tag fail with a protocol failure.
std::optional<Extension> parseField(std::span<const std::uint8_t> field);
// The field's bytes and its separator.
Bytes formatField(const Extension& extension);

// What does not fit the protocol (the library's own error number).
platform::Error protocolFailure(std::u16string description);

// A decimal count of at most 19 digits, or nothing.
std::optional<std::uint64_t> parseCount(std::string_view digits);

}  // namespace skiffline::protocol
