#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The SHA-256 digests both sides take of a file, so that a copy is known to be the file. They come
// from libcrypto's EVP interface, which picks the processor's SHA instructions where it has them.
namespace skiffline {

using Sha256Digest = std::array<std::uint8_t, 32>;

// How the receiver's failure for a copy whose digest is not the sender's begins.
inline constexpr std::u16string_view kCorruptCopy = u"The copy does not match the sender's file";

// 64 lower-case hexadecimal digits, as the protocol and the messages show a digest.
std::string hexOf(const Sha256Digest& digest);
// The digest those digits (either case) stand for, or nothing.
std::optional<Sha256Digest> digestOfHex(std::string_view hex);

// The digest of a file's first bytes, taken as they become final: the owner says how far the
// file holds its final bytes (extend), and asks for the digest once it holds all of them (finish).
// The bytes are read back from the file itself, through a descriptor of the digest's own, so that
// what is digested is what the file holds, not a buffer on its way there. For files large enough
// that the reading and hashing would slow the transfer, they are done on threads of the digest's
// own, one reading and one hashing, which leaves the owner's thread a store and a load per extend
// (and holds a transfer that outruns the hashing to its pace); smaller files are digested on the
// owner's thread as they grow.
class FileDigest final {
public:
    // Whether the owner's thread may do the hashing of a small file, or of any file on one
    // processor, where the threads would not make it faster: not for an owner that serves a
    // loop while a prefix is hashed (extendAhead), for which a large file goes to the threads
    // even on one processor, so that the loop goes on.
    enum class Owner { MayHash, MustNotWait };

    // fd: open for reading (it is duplicated); expected: the length the file is to reach, which
    // decides whether threads are worth starting; name: the file as failures name it.
    FileDigest(int fd, std::uint64_t expected, std::u16string name, Owner owner = Owner::MayHash);
    FileDigest(const FileDigest&) = delete;
    FileDigest& operator=(const FileDigest&) = delete;
    ~FileDigest();

    // The first length bytes of the file are final; a length below one declared before changes
    // nothing.
    void extend(std::uint64_t length);
    // The same, without holding the owner to the hashing's pace: for a point whose digest the
    // owner waits for (digestSoFar) while it serves its loop, such as a prefix offered to resume.
    void extendAhead(std::uint64_t length);
    // The digest of the first bytes up to the last extend, while the digest goes on past them
    // (the hashing's state is copied, not finished): a prefix and the whole file are hashed in
    // one pass. Nothing while those bytes are still being hashed on the digest's threads; fails
    // as finish does.
    std::optional<Sha256Digest> digestSoFar();
    // The bytes hashed so far, for an owner that shows the hashing as progress.
    std::uint64_t hashed() const;
    // The digest of the first bytes up to the last extend. Fails with the file's error when they
    // could not be read back (the file became shorter, a read failed). Called once.
    Sha256Digest finish();

private:
    struct Hash;
    class Pipeline;
    void digestUpTo(std::uint64_t end);
    void throwIfFailed() const;

    int fd_ = -1;
    std::u16string name_;
    std::unique_ptr<Hash> hash_;
    std::uint64_t declared_ = 0;          // bytes the owner declared final
    std::uint64_t position_ = 0;          // bytes digested on the owner's thread
    int error_ = 0;                       // errno of a failed read, or -1 for a file that ran short
    std::unique_ptr<Pipeline> pipeline_;  // the threads, for a large file
};

}  // namespace skiffline
