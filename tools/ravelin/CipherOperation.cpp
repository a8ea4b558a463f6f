/*
 * Drives one object's encryption or decryption through late-bound calls, choosing methods and
 * arguments by the names in its type information. The constructor looks up the file, byte and
 * string methods of the direction, and run picks a road by what exists and by whether an end is
 * "-". Two files go straight to the file method; a standard stream goes through temporary files
 * where the file and byte methods are interchangeable; the rest goes through transform in memory
 * and out by writeResult. useKey and onProgress leave state that the later calls read, so they
 * come before run.
 */
#include "tools/ravelin/CipherOperation.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/component/Error.h"
#include "platform/files/Files.h"
#include "platform/text/CodePage.h"
#include "platform/text/Unicode.h"
#include "ravelin/FileLimits.h"
#include "tools/common/Literal.h"
#include "tools/common/PlainText.h"
#include "tools/common/Terminal.h"
#include "tools/common/UsageError.h"
#include "tools/ravelin/Spool.h"

namespace ravelin::cli {
namespace {

using platform::ByteArray;
using platform::MemberInfo;
using platform::MemberKind;
using platform::Variant;
using platform::VarType;

// Ignores case but not length. The casts matter because tolower is undefined for a negative char.
bool sameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Gives the position of the first parameter that bears any of the names, so the order of the
// parameters decides, not the order of the names. The position is also the index of the argument
// in Call.
std::optional<std::size_t> parameterNamed(const MemberInfo& member,
                                          std::initializer_list<std::string_view> names) {
    for (std::size_t i = 0; i < member.params.size(); ++i) {
        for (const auto name : names) {
            if (sameName(member.params[i].name, name)) return i;
        }
    }
    return std::nullopt;
}

std::string verbOf(Direction direction) {
    return direction == Direction::Encrypt ? "Encrypt" : "Decrypt";
}

// One late-bound call, its arguments placed by the roles their names give them; the ones
// left unnamed stay omitted.
class Call {
public:
    // Every argument starts as missing, so a parameter nobody fills is passed as omitted. The
    // member is held by reference and must outlive the call.
    explicit Call(const MemberInfo& member)
        : member_(member), args_(member.params.size(), Variant::missing()) {}

    Variant& operator[](std::size_t i) { return args_.at(i); }

    // The key goes to the parameter named Key (Password for some classes) as text, or as its
    // code-page bytes where the class takes the key as a byte array.
    void passKey(const std::optional<std::u16string>& key) {
        const auto i = parameterNamed(member_, {"Key", "Password"});
        if (!i) {
            // A key the method has no parameter for is refused rather than dropped; without a key
            // there is nothing to pass and the call goes on.
            if (key) throw tools::UsageError(member_.name + " of this class takes no key");
            return;
        }
        const platform::ParamInfo& p = member_.params[*i];
        // A byte-array parameter is filled even without a key, with an empty array. A text
        // parameter without a key stays omitted when it is optional and gets an empty string when
        // it is required.
        if (p.type == VarType::Bytes)
            args_[*i] = Variant(key ? platform::text::toAnsi(*key) : ByteArray{});
        else if (key)
            args_[*i] = Variant(*key);
        else if (!p.optional)
            args_[*i] = Variant(std::u16string());
    }

    void passOverwrite(bool overwrite) {
        // Without an Overwrite parameter the flag goes nowhere; for such a class
        // refusesExistingDest gives the answer beforehand.
        if (const auto i = parameterNamed(member_, {"Overwrite"})) args_[*i] = Variant(overwrite);
    }

    // The arguments stay in args_ after the call, so what the method writes back into one can be
    // read through operator[]; transform takes its result that way.
    Variant invoke(platform::Dispatch& target) {
        return target.invoke(member_.id, member_.kind, args_);
    }

private:
    const MemberInfo& member_;
    std::vector<Variant> args_;
};

ByteArray readStandardInput() {
    ByteArray data;
    std::size_t used = 0;
    for (;;) {
        // The buffer is always larger than what has been read, so a read of 0 bytes means end or
        // error, never a full buffer. It starts at 65536 bytes; once those are filled, the next
        // size is 131072.
        data.resize(std::max<std::size_t>(used * 2, 1 << 16));
        const std::size_t n = std::fread(data.data() + used, 1, data.size() - used, stdin);
        used += n;
        if (n == 0) break;
    }
    // fread returns 0 at the end and on failure alike; without this test a broken-off input would
    // be processed as if it were whole.
    if (std::ferror(stdin)) throw OperationFailed("cannot read standard input");
    data.resize(used);
    return data;
}

void writeStandardOutput(const ByteArray& data) {
    // Output is buffered, so a write error may show only at the flush; both must succeed.
    if (std::fwrite(data.data(), 1, data.size(), stdout) != data.size() ||
        std::fflush(stdout) != 0) {
        throw OperationFailed("cannot write standard output");
    }
}

}  // namespace

void checkSourceIsAFile(const std::string& source) {
    std::error_code ec;
    const auto type = std::filesystem::status(source, ec).type();
    // A missing source passes and is left to the road that opens it. status follows links, so a
    // link to a regular file counts as one.
    if (source == kStandardStream || type == std::filesystem::file_type::not_found) return;
    if (type != std::filesystem::file_type::regular) {
        throw tools::UsageError(tools::shownName(source) +
                                " is not a regular file (give - to read standard input)");
    }
}

ByteArray readSource(const std::string& source) {
    return source == kStandardStream ? readStandardInput() : platform::files::readWholeFile(source);
}

// The three method pointers reach into the target's class information, so the target must outlive
// this object. Any of them may be null, and the other methods test for that; only when all three
// are null is the class refused.
CipherOperation::CipherOperation(platform::Dispatch& target, Direction direction,
                                 std::string progId)
    : target_(target), direction_(direction), progId_(std::move(progId)) {
    const platform::ClassInfo& info = target.classInfo();
    const std::string verb = verbOf(direction);
    file_ = info.findByName(verb + "File", MemberKind::Method);
    bytes_ = info.findByName(verb + "Byte", MemberKind::Method);
    text_ = info.findByName(verb + "String", MemberKind::Method);
    if (!file_ && !bytes_ && !text_) {
        throw tools::UsageError(progId_ + " has no " + verb + " operation");
    }
    // Progress events carry the percent as a 16- or a 32-bit integer, depending on the class.
    const auto& events = info.events;
    const auto progress = std::ranges::find_if(events, [](const platform::EventInfo& e) {
        return sameName(e.name, "Progress") && e.params.size() == 1;
    });
    // A class without a one-argument Progress event is still served, only without progress.
    if (progress == events.end()) return;
    // The handler captures this, so the object must stay at its address for as long as the target
    // can raise events. progress_ is tested at each event because it is empty until onProgress is
    // called.
    target.eventSource().connect(
        [this, id = progress->id](platform::DispId raised, std::span<Variant> args) {
            if (raised == id && progress_) progress_(args[0].toI32());
        });
}

bool CipherOperation::usesFileOperation(std::string_view source, std::string_view dest) const {
    return file_ && source != kStandardStream && dest != kStandardStream;
}

void CipherOperation::checkCanServe(std::string_view source, std::string_view dest) const {
    // Fails only for a class that has nothing but a file method when at least one end is "-".
    if (!usesFileOperation(source, dest) && !bytes_ && !text_) {
        throw tools::UsageError(progId_ + " works only on files; it cannot read or write \"-\"");
    }
}

bool CipherOperation::decidesOverwrite(std::string_view source, std::string_view dest) const {
    return usesFileOperation(source, dest) && parameterNamed(*file_, {"Overwrite"});
}

bool CipherOperation::refusesExistingDest(const std::string& source, const std::string& dest,
                                          bool overwrite) const {
    if (overwrite || dest == kStandardStream || decidesOverwrite(source, dest)) return false;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link at DEST counts as existing. A
    // status that cannot be read differs from not_found too, and so also leads to refusal.
    return std::filesystem::symlink_status(dest, ec).type() !=
           std::filesystem::file_type::not_found;
}

const MemberInfo* CipherOperation::keyWithMinimum() const {
    const MemberInfo* put = target_.classInfo().findByName("Key", MemberKind::PropertyPut);
    // A Key property with one parameter takes just the key; the second one makes room for the
    // minimum.
    return put && put->params.size() >= 2 ? put : nullptr;
}

void CipherOperation::checkKeyTakesMinimum() const {
    if (!keyWithMinimum()) {
        throw tools::UsageError(
            "--min-key-length applies only to a class whose Key takes a minimum length, which " +
            progId_ + " does not");
    }
}

// Two ways to hand over the key: without a minimum it is kept for passKey to put into each call;
// with one it is set on the object at once.
void CipherOperation::useKey(const KeySetting& key) {
    if (!key.minimum) {
        keyArgument_ = key.text;
        return;
    }
    checkKeyTakesMinimum();
    const MemberInfo* put = keyWithMinimum();
    // The minimum comes first and the key last, as a property put takes its index arguments before
    // the new value.
    std::vector<Variant> args{Variant(*key.minimum), Variant(key.text.value_or(u""))};
    target_.invoke(put->id, put->kind, args);
    // Clears a key left by an earlier useKey, which would otherwise still be passed with the
    // calls.
    keyArgument_.reset();
}

void CipherOperation::onProgress(std::function<void(int)> handler) {
    progress_ = std::move(handler);
}

void CipherOperation::runFileOperation(const std::string& source, const std::string& dest,
                                       bool overwrite) {
    Call call(*file_);
    // Source and destination go by position, unlike Overwrite and the key, which are found by
    // parameter name.
    call[0] = Variant(platform::text::fromUtf8(source));
    call[1] = Variant(platform::text::fromUtf8(dest));
    call.passOverwrite(overwrite);
    call.passKey(keyArgument_);
    const Variant result = call.invoke(target_);
    // Only a result declared Boolean is judged; a method of another result type signals failure by
    // its error alone.
    if (file_->result == VarType::Bool && !result.toBool()) {
        throw ReturnedFalse(file_->name + " returned False");
    }
}

bool CipherOperation::fileIsByteOperation() const {
    // A file method without Overwrite, beside a byte method, is taken to give the same result as
    // that byte method. runThroughFiles relies on this when it picks either one by the size of the
    // input.
    return file_ && bytes_ && !parameterNamed(*file_, {"Overwrite"});
}

std::optional<std::uint64_t> CipherOperation::largestSource() const {
    const auto* limits = platform::queryInterface<FileLimits>(target_);
    // An object without FileLimits has no known limit, which is not the same as a limit of 0.
    if (!limits) return std::nullopt;
    return direction_ == Direction::Encrypt ? limits->largestSourceToEncrypt()
                                            : limits->largestSourceToDecrypt();
}

// Streams through the class's file operation, so that they cost the memory of a file: standard
// input is taken whole first (a frame records its length up front), in memory when it is small
// and in a temporary file when not; a result for standard output is made in a temporary file and
// copied out. Output for a terminal is small and is checked for text in memory.
void CipherOperation::runThroughFiles(const std::string& source, const std::string& dest) {
    // Declared at function level because path may name the spooled file, which must last until
    // runFileOperation has read it.
    std::optional<Spool> spool;
    std::string path = source;
    if (source == kStandardStream) {
        try {
            spool.emplace();
        } catch (const std::runtime_error& e) {
            throw OperationFailed(e.what());
        }
        // Set before the operation starts, since the progress handler uses it as the total while
        // events arrive.
        bytesRead_ = spool->size();
        if (spool->bytes()) {
            writeResult(transform(std::move(*spool->bytes())), dest);
            return;
        }
        path = spool->path().string();
    } else {
        // A source that cannot be read is the host's failure to read it, as for the bytes.
        platform::files::SourceFile{path};
    }
    if (dest != kStandardStream) {
        // The false has no effect: this road is taken only when the file method has no Overwrite
        // parameter.
        runFileOperation(path, dest, false);
        return;
    }
    // Nothing reaches standard output until the file method has succeeded, so a failed operation
    // leaves no partial result there. The folder must last until the copy is done.
    const ScratchFolder scratch;
    const std::string result = (scratch / "result").string();
    runFileOperation(path, result, false);
    try {
        copyToStandardOutput(result);
    } catch (const std::runtime_error& e) {
        throw OperationFailed(e.what());
    }
}

void CipherOperation::run(const std::string& source, const std::string& dest, bool overwrite) {
    if (usesFileOperation(source, dest)) {
        runFileOperation(source, dest, overwrite);
        return;
    }
    // At least one end is "-" here, or the class has no file method. A terminal as DEST is kept
    // off this road because writeResult must see the whole result to check that it is text.
    if (fileIsByteOperation() && !(dest == kStandardStream && tools::isTerminal(stdout))) {
        runThroughFiles(source, dest);
        return;
    }
    ByteArray input = readSource(source);
    // Taken before the move empties input, and before transform raises the progress events that
    // need it.
    bytesRead_ = input.size();
    writeResult(transform(std::move(input)), dest);
}

void CipherOperation::writeResult(const ByteArray& data, const std::string& dest) {
    if (dest != kStandardStream) {
        platform::files::replaceFile(dest, data);
        return;
    }
    // Only a terminal gets the text check; redirected output takes any bytes.
    if (tools::isTerminal(stdout) && !tools::isPlainText(data)) {
        throw tools::UsageError(
            "refusing to write binary data to a terminal; redirect standard output");
    }
    writeStandardOutput(data);
}

ByteArray CipherOperation::transform(ByteArray data) {
    if (bytes_) {
        Call call(*bytes_);
        call[0] = Variant(std::move(data));
        call.passKey(keyArgument_);
        call.invoke(target_);
        // The byte method changes its first argument in place, so the result is read from there
        // and the return value is ignored.
        return std::move(call[0].bytesRef());
    }
    if (!text_) throw tools::UsageError(progId_ + " works only on files");
    Call call(*text_);
    call[0] = Variant(platform::text::fromAnsi(data));
    call.passKey(keyArgument_);
    const std::u16string result = call.invoke(target_).toText();
    // Checked before the conversion, so a result that cannot be expressed as bytes ends in an
    // error and nothing is written.
    if (!platform::text::fitsAnsi(result)) {
        throw OperationFailed(text_->name + " returned characters that do not fit one byte each");
    }
    return platform::text::toAnsi(result);
}

}  // namespace ravelin::cli
