#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "transfer/Digest.h"
#include "transfer/Protocol.h"

// Going on with a broken transfer: the receiver offers the partial file it holds of the name (its
// length and the SHA-256 of those bytes), the sender compares the same first bytes of its file,
// and answers where the data starts: at the offer's length when they agree, else at 0.
namespace skiffline {

// The SHA-256 of the first length bytes of the file open as fd (for reading); name: the file as
// failures name it. Fails when the file holds fewer bytes.
Sha256Digest prefixDigest(int fd, std::uint64_t length, const std::u16string& name);

// What a sender makes of the field that came with a data request, for the file of size bytes
// open as fd: where its data starts. Without an offer, 0. An offer to a sender that asked for
// none (askedForOffers false), one beyond the end of the file or without its digest fails as a
// protocol failure; one whose digest is not that of the file's first bytes starts over.
std::uint64_t resumeStart(const std::optional<protocol::Extension>& field, bool askedForOffers,
                          std::uint64_t size, int fd, const std::u16string& name);

}  // namespace skiffline
