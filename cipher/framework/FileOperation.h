#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/component/Error.h"
#include "platform/component/Variant.h"
#include "platform/files/Files.h"
#include "platform/files/PiecePipeline.h"
#include "ravelin/StreamedOperations.h"

// The file road of every class: the source read in pieces, each piece transformed and written
// while the next is read, so that a file of any size needs the same few megabytes. What a caller
// sees is what the whole-buffer road of the Parts gives: the same bytes, the same events, the
// same errors at the same point of the steps (F1: a missing source; F2: the source unreadable,
// or not a regular file; F3: the key, then the transform; F4-F5: the destination), and the
// destination replaced atomically and left as it was on any failure, also when the source and
// the destination are one file.
namespace ravelin::fileroad {

using Piece = platform::files::PiecePipeline::Piece;
using platform::files::SourceFile;

// Where the pieces go. A destination file is written piece by piece through a temporary beside
// it; a failure to create or to write it is held back and raised by commit(): the whole-buffer
// road meets it only after the transform, with all its events and errors. A host's sink (the
// streamed operations) gets each piece as it is written; when it fails or wants no more, the
// road stops at the next piece.
class Output {
public:
    explicit Output(const std::u16string& path);
    explicit Output(ResultSink& sink) : sink_(&sink) {}
    // On the writer thread.
    void write(const Piece& piece) noexcept;
    // On the caller's thread, between pieces: a sink failed or has seen enough.
    bool stopped() const { return sink_ && (failed_.load() || !sink_->wantsMore()); }
    void commit();

private:
    std::optional<platform::files::ReplacementFile> file_;
    ResultSink* sink_ = nullptr;
    std::exception_ptr failure_;
    std::atomic<bool> failed_{false};
};

// F1, then F2's opening of the source, and the destination.
class FileOperation {
public:
    FileOperation(const std::u16string& source, const std::u16string& dest,
                  const platform::Error& missingSource);
    const SourceFile& source() const { return source_; }
    Output& output() { return output_; }
    void commit() { output_.commit(); }

private:
    SourceFile source_;
    Output output_;
};

// How a file is cut: pieces of pieceSize bytes, and how many threads may work on them at once.
struct PieceShape {
    std::size_t pieceSize;
    std::size_t threads;
};
// One thread for a chained transform; the machine's threads for independent pieces, with the
// pieces made smaller when there are many threads, so that the memory stays bounded.
PieceShape pieceShape(bool independentPieces);

// The pieces 0..count-1 of a file road. fill reads piece.index from the source (on the reader
// thread) and sets piece.size; work transforms it (on this thread, or on a worker when the shape
// has several threads); done runs on this thread in order, after the work of its piece, to raise
// its events and to say what of it is written (piece.from, .size, .offset).
struct PieceWork {
    std::size_t count;
    std::size_t capacity;
    std::function<void(Piece&)> fill;
    std::function<void(Piece&)> work;
    std::function<void(Piece&)> done;
};
// An output that stopped (Output::stopped) ends it with Stopped, before the next piece.
struct Stopped {};
void runPieces(const PieceShape& shape, const PieceWork& pieces, Output& output);

// A transform that keeps the length, in order on this thread: work(data, offset, size) for each
// piece of the source, written where it was read. Its events are raised from work.
void sameLength(const SourceFile& source, Output& output,
                const std::function<void(std::uint8_t*, std::uint64_t, std::size_t)>& work);

// The road of the classes whose file operations answer with a Boolean instead of raising: False
// when InFile does not exist, when OutFile exists and Overwrite is False, when the transform
// refuses (returns false) and when anything on the way fails; True once OutFile has been
// replaced, atomically. `failure` is left holding the error that made it False, when one did
// (FileOperationFailure), and nothing otherwise. What a Progress handler throws of its own is no
// failure of the operation: it reaches the caller.
bool tryFileOperation(const std::u16string& inFile, const std::u16string& outFile, bool overwrite,
                      const std::function<bool(const SourceFile&, Output&)>& transform,
                      std::optional<platform::Error>& failure);

// The road of the streamed operations (StreamedOperations.h): the source opened, the transform
// run into the sink, and its failure raised; a sink that wants no more ends it quietly.
void streamToSink(const std::filesystem::path& source, ResultSink& sink,
                  const std::function<void(const SourceFile&, Output&)>& transform);

// "Error in <cipher name> EncryptFile procedure (Source file does not exist)." and its siblings.
platform::Error missingSourceError(std::u16string_view cipherName, std::u16string_view operation,
                                   std::u16string source);

}  // namespace ravelin::fileroad
