#pragma once

#include "transfer/Fingerprint.h"

// Three keys' fingerprints for the trust tests: of RFC 8032's first test key, of 32 zero bytes
// and of 32 bytes 0xff.
namespace skiffline::testing {

inline constexpr const char* kAnn =
    "A3R7-3D62-FG5W-BK2Z-KV66-MHW3-BLWN-WIYR-GS7D-BZ23-IVPY-4G3Z-F6UQ";
inline constexpr const char* kBob =
    "AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA";
inline constexpr const char* kEve =
    "7777-7777-7777-7777-7777-7777-7777-7777-7777-7777-7777-7777-777Q";

// The fingerprint of one of the texts above.
inline Fingerprint fp(const char* text) {
    return *Fingerprint::parse(text);
}

}  // namespace skiffline::testing
