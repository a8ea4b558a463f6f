#include "tools/ravelin/Identify.h"

#include <algorithm>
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

namespace ravelin::cli {
namespace {

using platform::ByteArray;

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

// One class, ready to decrypt in memory; nothing for a class that cannot (the random
// generator, a class with file operations only).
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

// Plain text once the zero fill of a last block is set aside.
bool readsAsText(ByteArray data) {
    while (!data.empty() && data.back() == 0) data.pop_back();
    return !data.empty() && tools::isPlainText(data);
}

struct Finding {
    int rank;  // smaller is likelier
    std::string progId;
};

std::optional<Finding> judge(Check check, const ByteArray& input,
                             const std::optional<ByteArray>& result, const std::string& progId) {
    // A class without a key may give its input back unchanged: that decrypted nothing.
    if (!result || *result == input) return std::nullopt;
    const bool text = readsAsText(*result);
    switch (check) {
        case Check::ByError:
        case Check::ByEmptyResult:
            if (check == Check::ByEmptyResult && result->empty()) return std::nullopt;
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

    ByteArray data;
    try {
        data = readSource(request.file);
    } catch (const platform::Error& e) {
        std::cerr << tools::formatError(e) << '\n';
        if (const auto cause = likelyCause(e, {Direction::Decrypt, request.file, "-", false, 0}))
            std::cerr << "ravelin: " << *cause << '\n';
        return tools::kExitOperationFailed;
    }

    tools::ProgressDisplay progress = tools::ProgressDisplay::onStandardError();
    progress.setTotal(data.size() * classes.size());
    std::vector<Finding> found;
    for (std::size_t i = 0; i < classes.size(); ++i) {
        const Check check = checkOf(classes[i]);
        Candidate c = *candidate(classes[i]);
        c.operation->useKey(key);
        const std::uint64_t before = data.size() * i;
        c.operation->onProgress([&](int percent) {
            progress.update(before + data.size() * std::clamp(percent, 0, 100) / 100);
        });
        if (auto finding = judge(check, data, c.decrypt(data), c.progId)) found.push_back(*finding);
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
