#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "platform/component/Variant.h"
#include "platform/files/Files.h"
#include "ravelin/StreamedOperations.h"

// Where the command keeps data that streams cannot hold for it: standard input taken whole, and
// results that come out of order. Temporary files are made without a name in the temporary
// folder ($TMPDIR, else /tmp), so they go when the command does, however it ends.
namespace ravelin::cli {

// Standard input taken whole, for operations that need its length before they start: in memory
// up to kInMemory bytes, beyond that in a temporary file of its own (removed with the spool), so
// that input of any size costs the same memory. With a limit (the most the class's format holds)
// it stops reading the moment the input passes it: what it holds then is one byte more than the
// limit, which the class refuses before reading any of it.
class Spool {
public:
    static constexpr std::size_t kInMemory = 1u << 20;

    // Reads standard input; throws std::runtime_error when it cannot.
    explicit Spool(std::optional<std::uint64_t> limit = std::nullopt);
    // The input when it fitted in memory; otherwise the path of the file holding it.
    std::optional<platform::ByteArray>& bytes() { return bytes_; }
    const std::filesystem::path& path() const { return path_; }
    std::uint64_t size() const { return size_; }
    // The input went on past the limit, and was not read to its end.
    bool cutOff() const { return cutOff_; }

private:
    void spill(const std::uint8_t* data, std::size_t size);

    std::optional<platform::ByteArray> bytes_;
    platform::files::Descriptor file_;
    std::filesystem::path path_;
    std::uint64_t size_ = 0;
    bool cutOff_ = false;
};

// Standard input whole in memory, for output that is checked before any of it is shown; more
// than `limit` bytes is refused with UsageError, before more of it is read.
platform::ByteArray readStandardInput(std::size_t limit);

// A result that replaces DEST once it is complete, its pieces written where they belong. A DEST
// that cannot be created is raised by commit(), after the operation, as the in-memory road meets
// it; the pieces are dropped meanwhile.
class FileResult final : public ResultSink {
public:
    explicit FileResult(const std::string& dest);
    void write(std::uint64_t offset, std::span<const std::uint8_t> piece) override;
    void commit();

private:
    std::optional<platform::files::ReplacementFile> file_;
    std::exception_ptr failure_;
};

// A result taken in order by a reader (standard output, a check of what it holds): a piece that
// comes ahead of the reader waits in a temporary file until the gap before it is filled, so that
// a result made from its end costs disk, not memory. The reader returns false when it wants no
// more, which ends the operation early.
class OrderedResult final : public ResultSink {
public:
    using Reader = std::function<bool(std::span<const std::uint8_t>)>;

    explicit OrderedResult(Reader reader) : reader_(std::move(reader)) {}
    void write(std::uint64_t offset, std::span<const std::uint8_t> piece) override;
    bool wantsMore() const override { return !stopped_; }

private:
    void deliver(std::span<const std::uint8_t> bytes);
    void deliverWaiting();

    Reader reader_;
    std::atomic<bool> stopped_{false};
    std::uint64_t next_ = 0;                          // the first byte the reader has not had
    std::map<std::uint64_t, std::uint64_t> waiting_;  // offset -> length, in waitingFile_
    platform::files::Descriptor waitingFile_;
};

// Standard output, written whole.
void writeStandardOutput(std::span<const std::uint8_t> bytes);

}  // namespace ravelin::cli
