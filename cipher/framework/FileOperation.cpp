/*
 * Runs a file operation as a row of pieces: a pipeline reads them, the caller's thread or a set of
 * workers transforms them, and an Output writes them to a destination file or a host's sink.
 * runPieces is the engine, and sameLength is a ready-made use of it for transforms that keep the
 * length. Failures to create or write the destination are stored in Output and surface only in
 * commit(), which therefore has to follow the last piece. tryFileOperation and streamToSink wrap a
 * transform in these steps and differ in how they report failure.
 */
#include "cipher/framework/FileOperation.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <new>
#include <system_error>

#include "cipher/framework/modEncryption.h"
#include "platform/threads/Workers.h"

namespace ravelin::fileroad {
namespace {

constexpr std::size_t kPieceSize = 1u << 20;
// What the pieces under way may take, whatever the number of threads.
constexpr std::size_t kPiecesMemory = 40u << 20;
// The pieces besides those at work: one being read, one being written, one ready.
constexpr std::size_t kSpare = 3;

// How many pieces may be started and not yet done: with 8 threads 10, so that two wait while the
// eight are at work; with one thread, or none for an empty file, 1.
std::size_t windowFor(std::size_t threads) {
    return threads > 1 ? threads + 2 : 1;
}

// A folder has no length to read, but it is there: it is refused as the source it cannot be,
// not reported missing.
SourceFile openSource(const std::u16string& path, const platform::Error& missingSource) {
    if (!modEncryption::PathExists(path)) {
        // The error_code overload keeps a failed query from throwing, so the caller still gets
        // missingSource.
        std::error_code failed;
        if (std::filesystem::is_directory(platform::files::toPath(path), failed))
            throw platform::Error::standard(platform::errc::kPathFileAccess, path);
        throw missingSource;
    }
    return SourceFile(platform::files::toPath(path));
}

}  // namespace

Output::Output(const std::u16string& path) {
    try {
        file_.emplace(platform::files::toPath(path));
    } catch (...) {
        // write() does nothing once this is set, so the transform still runs with its events, and
        // commit() raises the failure.
        failure_ = std::current_exception();
    }
}

void Output::write(const Piece& piece) noexcept {
    // After the first failure later pieces are dropped, so the stored exception stays the first
    // one. A piece may also be empty, when done() finds nothing of it to write.
    if (failure_ || piece.size == 0) return;
    try {
        if (sink_) {
            sink_->write(piece.offset, {piece.data + piece.from, piece.size});
        } else {
            file_->writeAt(piece.offset, piece.data + piece.from, piece.size);
        }
    } catch (...) {
        failure_ = std::current_exception();
        // The caller's thread polls this atomic flag through stopped(); failure_ itself is
        // unsynchronised and must not be read while pieces are still being written.
        failed_ = true;
    }
}

void Output::commit() {
    if (failure_) std::rethrow_exception(failure_);
    if (file_) file_->commit();
}

FileOperation::FileOperation(const std::u16string& source, const std::u16string& dest,
                             const platform::Error& missingSource)
    : source_(openSource(source, missingSource)), output_(dest) {}

PieceShape pieceShape(bool independentPieces) {
    const std::size_t threads = independentPieces ? platform::threads::threadCount() : 1;
    // For 64 threads the pool is 66 + 3 = 69 pieces; 40 MiB / 69 rounds down to 9 units, pieces of
    // 576 KiB. For one thread the pool is 4, and the 10 MiB that would fit are cut to kPieceSize.
    const std::size_t pool = windowFor(threads) + kSpare;
    // Whole 64 KiB units, so that every block size divides a piece.
    const std::size_t fits = kPiecesMemory / pool / (64u << 10) * (64u << 10);
    return {std::clamp<std::size_t>(fits, 64u << 10, kPieceSize), threads};
}

void runPieces(const PieceShape& shape, const PieceWork& pieces, Output& output) {
    // A file of a single piece takes the inline path below, without workers, however many threads
    // the shape allows.
    const std::size_t threads = std::min(shape.threads, pieces.count);
    const std::size_t window = windowFor(threads);
    platform::files::PiecePipeline pipeline(pieces.count, pieces.capacity,
                                            std::min(pieces.count, window + kSpare), pieces.fill,
                                            [&](const Piece& p) { output.write(p); });
    if (threads <= 1) {
        for (std::size_t k = 0; k < pieces.count; ++k) {
            if (output.stopped()) throw Stopped{};
            Piece& piece = pipeline.next();
            pieces.work(piece);
            pieces.done(piece);
            pipeline.pass(piece);
        }
    } else {
        // Declared after the pipeline, so that leaving early stops the work on its pieces first.
        platform::threads::Workers workers(threads);
        // Pieces in the order they were started. Workers may finish them in another order, but the
        // front is the one whose turn it is for done() and pass().
        std::deque<Piece*> underWay;
        platform::threads::runInOrder(
            pieces.count, window,
            [&](std::size_t) {
                if (output.stopped()) throw Stopped{};
                Piece* piece = &pipeline.next();
                underWay.push_back(piece);
                // The pointer is captured by value because the local is gone before the worker
                // runs.
                return workers.run([&pieces, piece] { pieces.work(*piece); });
            },
            [&](std::size_t) {
                Piece& piece = *underWay.front();
                underWay.pop_front();
                pieces.done(piece);
                pipeline.pass(piece);
            });
    }
    pipeline.finish();
}

void sameLength(const SourceFile& source, Output& output,
                const std::function<void(std::uint8_t*, std::uint64_t, std::size_t)>& work) {
    // One thread, so work sees the pieces in file order and may carry state from one to the next.
    const PieceShape shape = pieceShape(false);
    const std::uint64_t size = source.size();
    const std::size_t piece = shape.pieceSize;
    runPieces(shape,
              {static_cast<std::size_t>((size + piece - 1) / piece),
               static_cast<std::size_t>(std::min<std::uint64_t>(piece, size)),
               [&](Piece& p) {
                   p.offset = std::uint64_t{p.index} * piece;
                   p.size =
                       static_cast<std::size_t>(std::min<std::uint64_t>(piece, size - p.offset));
                   source.readAt(p.offset, p.data, p.size);
               },
               [&](Piece& p) { work(p.data, p.offset, p.size); }, [](Piece&) {}},
              output);
}

bool tryFileOperation(const std::u16string& inFile, const std::u16string& outFile, bool overwrite,
                      const std::function<bool(const SourceFile&, Output&)>& transform,
                      std::optional<platform::Error>& failure) {
    failure.reset();
    try {
        if (!modEncryption::PathExists(inFile)) return false;
        if (!overwrite && modEncryption::PathExists(outFile)) return false;
        const SourceFile source(platform::files::toPath(inFile));
        Output output(outFile);
        // Returning before commit() leaves the destination unreplaced, and failure stays empty
        // because nothing was thrown.
        if (!transform(source, output)) return false;
        // Inside the try, so that a destination failure held back by Output is reported through
        // failure too.
        output.commit();
        return true;
    } catch (const platform::Error& e) {
        failure = e;
        return false;
    } catch (const std::bad_alloc&) {
        failure = platform::Error::standard(platform::errc::kOutOfMemory);
        return false;
    } catch (const std::system_error&) {
        return false;  // no thread to read or write with
    }
    // Anything else is a Progress handler's own exception, the host's: it goes back to the
    // host as it does from every other class.
}

void streamToSink(const std::filesystem::path& source, ResultSink& sink,
                  const std::function<void(const SourceFile&, Output&)>& transform) {
    const SourceFile file(source);
    Output output(sink);
    try {
        // Only Stopped is swallowed; an error of the transform itself passes straight to the
        // caller, ahead of anything the sink threw.
        transform(file, output);
    } catch (const Stopped&) {
    }
    // What the sink threw, also when it stopped the road.
    output.commit();
}

platform::Error missingSourceError(std::u16string_view cipherName, std::u16string_view operation,
                                   std::u16string source) {
    std::u16string description = u"Error in ";
    description.append(cipherName).append(u" ").append(operation);
    description.append(u" procedure (Source file does not exist).");
    return platform::Error(platform::kObjectErrorBase, std::move(description), std::move(source));
}

}  // namespace ravelin::fileroad
