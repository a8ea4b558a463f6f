#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ravelin {

// Where a streamed operation puts its result, a piece at a time: each piece at its offset in the
// result, every byte of the result exactly once, in the order the class works in (forward for
// most; DS2 decrypts from the end). write() runs on a thread of the operation's own, one piece
// at a time; what it throws ends the operation and is raised by it in place of the result.
// wantsMore() is asked on the caller's thread between pieces: false ends the operation early and
// quietly, with the result incomplete (for a host that has seen enough of it).
class ResultSink {
public:
    // Takes the piece of the result that starts at offset.
    virtual void write(std::uint64_t offset, std::span<const std::uint8_t> piece) = 0;
    // Whether the operation should go on (asked between pieces).
    virtual bool wantsMore() const { return true; }

protected:
    ~ResultSink() = default;
};

// A string class's result holds a character that the code page has no byte for, so it cannot be
// given back one byte per character.
class CharacterDoesNotFit : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The class's byte operation (for a class without one, its string operation on the data taken as
// text, one character per byte, with its result given back the same way) over data that need
// not fit in memory: read a piece at a time from a regular file, the result handed to a sink.
// What the sink receives, the Progress events and the errors are those of the in-memory
// operation on the whole of the file's content with that key argument (empty: none, the
// object's own key), at any size; a source that cannot be read raises the file error. A C++
// interface only (no part of the type library), like FileLimits, for hosts that serve streams or
// files through the byte or string operation.
class StreamedOperations {
public:
    // The name platform::queryInterface asks the object for.
    static constexpr std::string_view kInterfaceName = "ravelin::StreamedOperations";

    // The byte (or string) encryption of the file source under key, into result.
    virtual void encryptStream(const std::filesystem::path& source, const std::u16string& key,
                               ResultSink& result) = 0;
    // The byte (or string) decryption of the file source under key, into result.
    virtual void decryptStream(const std::filesystem::path& source, const std::u16string& key,
                               ResultSink& result) = 0;

protected:
    ~StreamedOperations() = default;
};

}  // namespace ravelin
