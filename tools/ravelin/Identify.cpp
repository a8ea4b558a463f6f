#include "tools/ravelin/Identify.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <optional>

#include "platform/component/Error.h"
#include "platform/component/Registry.h"
#include "tools/common/ExitStatus.h"
#include "tools/common/Literal.h"
#include "tools/common/PlainText.h"
#include "tools/common/ProgressDisplay.h"
#include "tools/common/UsageError.h"
#include "tools/ravelin/CipherOperation.h"
#include "tools/ravelin/ClassNames.h"
#include "tools/ravelin/Diagnosis.h"
#include "tools/ravelin/Spool.h"

namespace ravelin::cli {
namespace {

using platform::ByteArray;
using platform::files::SourceFile;

// How a class's format answers data that the class did not make under that key: with an
// error, with an empty result, or with a result like any other (the format cannot tell).
enum class Check { ByError, ByEmptyResult, None };

// Inputs no class made: block-sized and not, under a key nobody uses.
const std::vector<ByteArray>& garbage() {
    static const std::vector<ByteArray> inputs = [] {
        std::vector<ByteArray> all;
        for (const std::size_t size : {64, 96, 256}) {
            ByteArray data(size);
            for (std::size_t i = 0; i < size; ++i)
                data[i] = static_cast<std::uint8_t>(i * 37 + size * 11 + 5);
            all.push_back(std::move(data));
        }
        return all;
    }();
    return inputs;
}
constexpr char16_t kProbeKey[] = u"a key that made none of this";

// One class, ready to decrypt; nothing for a class that cannot (the random generator, a class
// with file operations only).
struct Candidate {
    std::string progId;
    platform::ObjectRef object;
    std::unique_ptr<CipherOperation> operation;

    std::optional<ByteArray> decrypt(ByteArray data) {
        try {
            return operation->transform(std::move(data));
        } catch (const platform::Error&) {
        } catch (const OperationFailed&) {
        }
        return std::nullopt;
    }
    // False when the class refused the file.
    bool decryptFile(const std::filesystem::path& file, ResultSink& result) {
        try {
            operation->transformFile(file, result);
            return true;
        } catch (const platform::Error&) {
        } catch (const OperationFailed&) {
        }
        return false;
    }
};

// A new object, so that what one use sets (a key) does not reach the next.
std::optional<Candidate> candidate(const std::string& progId) {
    Candidate c{progId, platform::createObject(progId), nullptr};
    try {
        c.operation = std::make_unique<CipherOperation>(*c.object, Direction::Decrypt, progId);
        c.operation->checkCanServe(kStandardStream, kStandardStream);
    } catch (const tools::UsageError&) {
        return std::nullopt;
    }
    return c;
}

// The classes that can decrypt in memory.
std::vector<std::string> decryptingClasses() {
    std::vector<std::string> names;
    for (const auto& entry : servedClasses()) {
        if (candidate(std::string(entry.progId))) names.emplace_back(entry.progId);
    }
    return names;
}

// What the class's format checks, learnt from its answers to garbage.
Check checkOf(const std::string& progId) {
    Candidate c = *candidate(progId);
    c.operation->useKey({kProbeKey, std::nullopt});
    bool byError = true, byEmpty = true;
    for (const ByteArray& input : garbage()) {
        const auto result = c.decrypt(input);
        byError = byError && !result;
        byEmpty = byEmpty && result && result->empty();
    }
    return byError ? Check::ByError : byEmpty ? Check::ByEmptyResult : Check::None;
}

// What a decryption of the file gave, read as it comes: whether it is plain text once the zero
// fill of a last block is set aside, and whether it is the file itself. A class without a check
// of its own counts only for text, so its decryption ends as soon as it cannot be text: at a
// piece that holds a byte no text holds, whatever the order the class works in, or where the
// result read in order stops being text.
class Reading final : public ResultSink {
public:
    Reading(Check check, const SourceFile& file) : check_(check), file_(file) {}

    void write(std::uint64_t offset, std::span<const std::uint8_t> piece) override {
        if (check_ == Check::None && !std::ranges::all_of(piece, [](std::uint8_t b) {
                return b == 0 || tools::canBeInPlainText(b);
            })) {
            noText_ = true;
            return;
        }
        inOrder_.write(offset, piece);
    }
    bool wantsMore() const override { return !noText_ && inOrder_.wantsMore(); }

    std::uint64_t size() const { return size_; }
    bool isText() const { return !noText_ && content_ && textSoFar_ && text_.plain(); }
    bool isTheFile() const { return same_ && size_ == file_.size(); }

private:
    bool take(std::span<const std::uint8_t> bytes) {
        compareWithFile(bytes);
        readText(bytes);
        size_ += bytes.size();
        return check_ != Check::None || textSoFar_;
    }

    // Zero bytes are a fill only at the end: before more text they are control characters.
    void readText(std::span<const std::uint8_t> bytes) {
        for (auto at = bytes.begin(); at != bytes.end() && textSoFar_;) {
            const auto zero = std::find(at, bytes.end(), std::uint8_t{0});
            if (zero != at) {
                textSoFar_ = zeros_ == 0 && text_.feed(std::span(at, zero));
                zeros_ = 0;
                content_ = true;
            }
            at = std::find_if(zero, bytes.end(), [](std::uint8_t b) { return b != 0; });
            zeros_ += static_cast<std::uint64_t>(at - zero);
        }
    }

    void compareWithFile(std::span<const std::uint8_t> bytes) {
        if (!same_) return;
        if (size_ + bytes.size() > file_.size()) {
            same_ = false;
            return;
        }
        buffer_.resize(bytes.size());
        file_.readAt(size_, buffer_.data(), buffer_.size());
        same_ = std::ranges::equal(buffer_, bytes);
    }

    const Check check_;
    const SourceFile& file_;
    OrderedResult inOrder_{[this](std::span<const std::uint8_t> bytes) { return take(bytes); }};
    std::atomic<bool> noText_{false};
    tools::PlainTextCheck text_;
    bool textSoFar_ = true;
    bool content_ = false;     // a byte other than zero came
    std::uint64_t zeros_ = 0;  // the zero bytes at the end so far
    bool same_ = true;
    std::uint64_t size_ = 0;
    std::vector<std::uint8_t> buffer_;
};

struct Finding {
    int rank;  // smaller is likelier
    std::string progId;
};

std::optional<Finding> judge(Check check, bool accepted, const Reading& result,
                             const std::string& progId) {
    // A class without a key may give its input back unchanged: that decrypted nothing.
    if (!accepted || result.isTheFile()) return std::nullopt;
    const bool text = result.isText();
    switch (check) {
        case Check::ByError:
        case Check::ByEmptyResult:
            if (check == Check::ByEmptyResult && result.size() == 0) return std::nullopt;
            return Finding{text ? 0 : 1, progId};
        case Check::None:
            if (text) return Finding{2, progId};
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> classesThatCannotTell() {
    std::vector<std::string> names;
    for (const std::string& progId : decryptingClasses()) {
        if (checkOf(progId) == Check::None) names.push_back(progId);
    }
    return names;
}

int runIdentify(const IdentifyRequest& request) {
    checkSourceIsAFile(request.file);
    if (request.file == kStandardStream) {
        throw tools::UsageError("identify reads a file, not - (standard input)");
    }
    const std::vector<std::string> classes = decryptingClasses();
    const KeySetting key{readKey(request.key, false), std::nullopt};

    // Each class reads the file for itself, a piece at a time; it is opened once here to say at
    // once when it cannot be.
    std::optional<SourceFile> file;
    try {
        file.emplace(request.file);
    } catch (const platform::Error& e) {
        std::cerr << tools::formatError(e) << '\n';
        if (const auto cause = likelyCause(e, {Direction::Decrypt, request.file, "-", false, 0}))
            std::cerr << "ravelin: " << *cause << '\n';
        return tools::kExitOperationFailed;
    }
    const std::uint64_t size = file->size();

    tools::ProgressDisplay progress = tools::ProgressDisplay::onStandardErrorApartFrom(nullptr);
    progress.setTotal(size * classes.size());
    std::vector<Finding> found;
    for (std::size_t i = 0; i < classes.size(); ++i) {
        const Check check = checkOf(classes[i]);
        Candidate c = *candidate(classes[i]);
        c.operation->useKey(key);
        const std::uint64_t before = size * i;
        c.operation->onProgress(
            [&](int percent) { progress.update(before + tools::bytesAtPercent(size, percent)); });
        Reading reading(check, *file);
        const bool accepted = c.decryptFile(request.file, reading);
        if (auto finding = judge(check, accepted, reading, c.progId)) found.push_back(*finding);
    }
    progress.clear();

    std::ranges::stable_sort(found, {}, &Finding::rank);
    for (const Finding& f : found) std::cout << f.progId << '\n';
    if (!found.empty()) return tools::kExitSucceeded;
    std::cerr << "ravelin: " << shownPath(request.file, true)
              << ": no class decrypts it to a well-formed result under this key\n";
    return tools::kExitOperationFailed;
}

}  // namespace ravelin::cli
