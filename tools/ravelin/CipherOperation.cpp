/*
 * Drives one cipher object through calls looked up by name at run time. The constructor finds
 * which of the file, byte and text methods the class has for the direction, and run() picks a way
 * from that and from the two ends: the class's own file method when both are paths, a
 * transformation in memory for a terminal, and streaming for the rest. Call places the arguments
 * of the late-bound calls. The key and the progress handler must be set before run(), whose course
 * then fills in the bytes read and the cut-off that failure reports ask for.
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

// Compares without regard to case. The casts are needed because tolower is undefined for negative
// values, which a plain char can hold.
bool sameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// The order of the parameters decides, not the order of the names: for a method declared with
// (Password, Key), asking for {"Key", "Password"} gives 0.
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
    // Holds the member by reference, so the class description must outlive the call. There is one
    // slot per declared parameter, and an index beyond them throws instead of writing past the
    // end.
    explicit Call(const MemberInfo& member)
        : member_(member), args_(member.params.size(), Variant::missing()) {}

    Variant& operator[](std::size_t i) { return args_.at(i); }

    // The key goes to the parameter named Key (Password for some classes) as text, or as its
    // code-page bytes where the class takes the key as a byte array.
    void passKey(const std::optional<std::u16string>& key) {
        // A key given to a method without such a parameter is an error, never silently dropped.
        // Without a key, a byte-array parameter gets an empty array, an optional text parameter
        // stays omitted, and a required one gets an empty string.
        const auto i = parameterNamed(member_, {"Key", "Password"});
        if (!i) {
            if (key) throw tools::UsageError(member_.name + " of this class takes no key");
            return;
        }
        const platform::ParamInfo& p = member_.params[*i];
        if (p.type == VarType::Bytes)
            args_[*i] = Variant(key ? platform::text::toAnsi(*key) : ByteArray{});
        else if (key)
            args_[*i] = Variant(*key);
        else if (!p.optional)
            args_[*i] = Variant(std::u16string());
    }

    void passOverwrite(bool overwrite) {
        if (const auto i = parameterNamed(member_, {"Overwrite"})) args_[*i] = Variant(overwrite);
    }

    // The arguments are handed over as the member itself, so what a method writes back into one
    // can be read from the call afterwards; transform() relies on this.
    Variant invoke(platform::Dispatch& target) {
        return target.invoke(member_.id, member_.kind, args_);
    }

private:
    const MemberInfo& member_;
    std::vector<Variant> args_;
};

// Output for a terminal is checked for text before any of it is shown, so it is made in memory:
// no more than a person reads there.
constexpr std::size_t kLargestForTerminal = 16u << 20;

ByteArray readForTerminal(const std::string& source) {
    if (source == kStandardStream) return readStandardInput(kLargestForTerminal);
    std::error_code ec;
    // On an error file_size returns the largest possible value, which would pass for a huge file;
    // testing ec leaves such a source to readWholeFile, which then meets the real failure.
    if (std::filesystem::file_size(source, ec) > kLargestForTerminal && !ec) {
        throw tools::UsageError(tools::shownName(source) + " is more than " +
                                std::to_string(kLargestForTerminal >> 20) +
                                " MiB to show on a terminal; redirect standard output");
    }
    return platform::files::readWholeFile(source);
}

// What the host's own streams and temporary files fail with is a failure of the operation.
template <class Step>
void asOperation(Step&& step) {
    // The order of the handlers matters: UsageError is itself a runtime_error, and the last
    // handler would turn it into an OperationFailed. Exceptions outside runtime_error, such as
    // bad_alloc, pass unchanged.
    try {
        step();
    } catch (const platform::Error&) {
        throw;
    } catch (const OperationFailed&) {
        throw;
    } catch (const tools::UsageError&) {
        throw;
    } catch (const std::runtime_error& e) {
        throw OperationFailed(e.what());
    }
}

}  // namespace

// A missing source passes, so that it is reported as a failure of the operation and not as misuse.
// Since status() follows links, a link to a regular file passes too.
void checkSourceIsAFile(const std::string& source) {
    std::error_code ec;
    const auto type = std::filesystem::status(source, ec).type();
    if (source == kStandardStream || type == std::filesystem::file_type::not_found) return;
    if (type != std::filesystem::file_type::regular) {
        throw tools::UsageError(tools::shownName(source) +
                                " is not a regular file (give - to read standard input)");
    }
}

void checkDestIsReplaceable(const std::string& dest) {
    if (dest == kStandardStream) return;
    const platform::files::ReplaceKind kind = platform::files::replaceKind(dest);
    if (platform::files::replaceable(kind)) return;
    std::error_code ec;
    // Chooses the wording: a link to a folder "leads to" one, while a broken link is described as
    // what it is itself.
    const bool throughLink =
        kind != platform::files::ReplaceKind::BrokenLink && std::filesystem::is_symlink(dest, ec);
    throw tools::UsageError(tools::shownName(dest) + (throughLink ? " leads to " : " is ") +
                            std::string(platform::files::describe(kind)) +
                            "; only a regular file is replaced (give - for standard output)");
}

CipherOperation::CipherOperation(platform::Dispatch& target, Direction direction,
                                 std::string progId)
    : target_(target), direction_(direction), progId_(std::move(progId)) {
    const platform::ClassInfo& info = target.classInfo();
    // The verb is the prefix of the names looked up, for example EncryptFile, EncryptByte and
    // EncryptString. A class needs only one of the three; the pointers of the others stay null and
    // steer run() and transform().
    const std::string verb = verbOf(direction);
    file_ = info.findByName(verb + "File", MemberKind::Method);
    bytes_ = info.findByName(verb + "Byte", MemberKind::Method);
    text_ = info.findByName(verb + "String", MemberKind::Method);
    streams_ = bytes_ || text_ ? platform::queryInterface<StreamedOperations>(target) : nullptr;
    if (!file_ && !bytes_ && !text_) {
        throw tools::UsageError(progId_ + " has no " + verb + " operation");
    }
    // Progress events carry the percent as a 16- or a 32-bit integer, depending on the class.
    const auto& events = info.events;
    const auto progress = std::ranges::find_if(events, [](const platform::EventInfo& e) {
        return sameName(e.name, "Progress") && e.params.size() == 1;
    });
    if (progress == events.end()) return;
    // The connected handler captures this, so the operation must stay at its address while the
    // object can raise events. Reading args[0] relies on the search above having accepted only
    // events with one parameter, and events raised before onProgress() are ignored.
    target.eventSource().connect(
        [this, id = progress->id](platform::DispId raised, std::span<Variant> args) {
            if (raised == id && progress_) progress_(args[0].toI32());
        });
}

bool CipherOperation::usesFileOperation(std::string_view source, std::string_view dest) const {
    return file_ && source != kStandardStream && dest != kStandardStream;
}

// The byte and text methods work on data in memory and so can serve either standard stream; only a
// class with nothing but a file method is refused.
void CipherOperation::checkCanServe(std::string_view source, std::string_view dest) const {
    if (!usesFileOperation(source, dest) && !bytes_ && !text_) {
        throw tools::UsageError(progId_ + " works only on files; it cannot read or write \"-\"");
    }
}

// usesFileOperation() has to come first, as it makes sure that file_ is not null.
bool CipherOperation::decidesOverwrite(std::string_view source, std::string_view dest) const {
    return usesFileOperation(source, dest) && parameterNamed(*file_, {"Overwrite"});
}

// Answers for the classes that can't decide themselves; one whose file method has an Overwrite
// parameter is passed the choice instead.
bool CipherOperation::refusesExistingDest(const std::string& source, const std::string& dest,
                                          bool overwrite) const {
    if (overwrite || dest == kStandardStream || decidesOverwrite(source, dest)) return false;
    std::error_code ec;
    // symlink_status does not follow links, so a broken link counts as existing. A path whose
    // status can't be read counts as existing as well, which errs on the side of refusing.
    return std::filesystem::symlink_status(dest, ec).type() !=
           std::filesystem::file_type::not_found;
}

// A Key property whose put takes two or more parameters is taken as one that accepts a minimum
// before the key; null means there is no such property.
const MemberInfo* CipherOperation::keyWithMinimum() const {
    const MemberInfo* put = target_.classInfo().findByName("Key", MemberKind::PropertyPut);
    return put && put->params.size() >= 2 ? put : nullptr;
}

void CipherOperation::checkKeyTakesMinimum() const {
    if (!keyWithMinimum()) {
        throw tools::UsageError(
            "--min-key-length applies only to a class whose Key takes a minimum length, which " +
            progId_ + " does not");
    }
}

// The key travels in one of two ways. Without a minimum it is kept and passed with the calls; with
// one it is put on the object at once, minimum first, and the kept key is dropped so that later
// calls bring none of their own.
void CipherOperation::useKey(const KeySetting& key) {
    if (!key.minimum) {
        keyArgument_ = key.text;
        return;
    }
    checkKeyTakesMinimum();
    const MemberInfo* put = keyWithMinimum();
    std::vector<Variant> args{Variant(*key.minimum), Variant(key.text.value_or(u""))};
    target_.invoke(put->id, put->kind, args);
    keyArgument_.reset();
}

void CipherOperation::onProgress(std::function<void(int)> handler) {
    progress_ = std::move(handler);
}

// Source and destination go by position, as the first two parameters, while the overwrite choice
// and the key are placed by name. A key the method can't take throws before anything is invoked.
void CipherOperation::runFileOperation(const std::string& source, const std::string& dest,
                                       bool overwrite) {
    Call call(*file_);
    call[0] = Variant(platform::text::fromUtf8(source));
    call[1] = Variant(platform::text::fromUtf8(dest));
    call.passOverwrite(overwrite);
    call.passKey(keyArgument_);
    const Variant result = call.invoke(target_);
    // A method declared to return a Boolean reports failure by False, which becomes an exception
    // here, with the object's own account of the failure if it offers one. Results of other types
    // are not looked at.
    if (file_->result == VarType::Bool && !result.toBool()) {
        const auto* failure = platform::queryInterface<FileOperationFailure>(target_);
        throw ReturnedFalse(file_->name + " returned False",
                            failure ? failure->lastFileFailure() : std::nullopt);
    }
}

// Nothing is returned when the class states no limits; otherwise the limit depends on the
// direction.
std::optional<std::uint64_t> CipherOperation::largestSource() const {
    const auto* limits = platform::queryInterface<FileLimits>(target_);
    if (!limits) return std::nullopt;
    return direction_ == Direction::Encrypt ? limits->largestSourceToEncrypt()
                                            : limits->largestSourceToDecrypt();
}

void CipherOperation::run(const std::string& source, const std::string& dest, bool overwrite) {
    if (usesFileOperation(source, dest)) {
        runFileOperation(source, dest, overwrite);
        return;
    }
    // Output for a terminal is small, and is checked for text before any of it is shown.
    if (dest == kStandardStream && tools::isTerminal(stdout)) {
        ByteArray input;
        asOperation([&] { input = readForTerminal(source); });
        // Set before the transformation, because progress events raised during it may need this
        // count as their total.
        bytesRead_ = input.size();
        writeResult(transform(std::move(input)), dest);
        return;
    }
    runStreamed(source, dest);
}

// Standard input is taken whole first (a frame records its length up front): small input stays
// in memory, the rest goes to a temporary file and streams from there like any file.
void CipherOperation::runStreamed(const std::string& source, const std::string& dest) {
    // Declared out here because path may point at the spool's temporary file, which has to last
    // until transformFile has read it.
    std::optional<Spool> spool;
    std::filesystem::path path = source;
    if (source == kStandardStream) {
        // The limit of the class goes to the spool, so input from a stream is held to the same
        // bound as the class sets for files; whether it was cut off is kept for the failure
        // report.
        asOperation([&] { spool.emplace(largestSource()); });
        bytesRead_ = spool->size();
        inputCutOff_ = spool->cutOff();
        if (spool->bytes()) {
            writeResult(transform(std::move(*spool->bytes())), dest);
            return;
        }
        path = spool->path();
    }
    if (dest != kStandardStream) {
        FileResult result(dest);
        transformFile(path, result);
        // Reached only when the whole transformation succeeded; an exception skips the commit.
        result.commit();
        return;
    }
    // A sink is written to by offset, but standard output can only be appended to, so the pieces
    // pass through OrderedResult on their way there.
    OrderedResult result([](std::span<const std::uint8_t> bytes) {
        writeStandardOutput(bytes);
        return true;
    });
    transformFile(path, result);
}

void CipherOperation::transformFile(const std::filesystem::path& source, ResultSink& result) {
    if (!streams_) {
        // Without the streaming interface the file is read whole and the result written in one
        // piece at offset 0, so memory use grows with the file.
        const ByteArray data = transform(platform::files::readWholeFile(source));
        asOperation([&] { result.write(0, data); });
        return;
    }
    // The streaming calls have no way to omit the key, so none is passed as empty text.
    const std::u16string key = keyArgument_.value_or(u"");
    asOperation([&] {
        try {
            if (direction_ == Direction::Encrypt) {
                streams_->encryptStream(source, key, result);
            } else {
                streams_->decryptStream(source, key, result);
            }
        } catch (const CharacterDoesNotFit&) {
            // Streaming is available to classes with only a byte method too, so text_ may be null
            // and the class name is used then.
            throw OperationFailed((text_ ? text_->name : progId_) +
                                  " returned characters that do not fit one byte each");
        }
    });
}

void CipherOperation::writeResult(const ByteArray& data, const std::string& dest) {
    if (dest != kStandardStream) {
        platform::files::replaceFile(dest, data);
        return;
    }
    // Tests the complete data before the first byte is written, so a terminal gets either the
    // whole text or nothing. This is where decrypted output is judged; encrypting to a terminal is
    // refused earlier, in runCipher.
    if (tools::isTerminal(stdout) && !tools::isPlainText(data)) {
        throw tools::UsageError(
            "refusing to write binary data to a terminal; redirect standard output");
    }
    asOperation([&] { writeStandardOutput(data); });
}

// The byte method is preferred where a class has both, as it needs no detour through text.
ByteArray CipherOperation::transform(ByteArray data) {
    if (bytes_) {
        Call call(*bytes_);
        call[0] = Variant(std::move(data));
        call.passKey(keyArgument_);
        call.invoke(target_);
        // The method replaces its first argument in place, so the result is taken from there and
        // the call's return value is ignored.
        return std::move(call[0].bytesRef());
    }
    if (!text_) throw tools::UsageError(progId_ + " works only on files");
    Call call(*text_);
    // Each byte travels as a character of the code page and is turned back the same way. The
    // result is checked before that conversion, since a character without a byte of its own could
    // not be written faithfully.
    call[0] = Variant(platform::text::fromAnsi(data));
    call.passKey(keyArgument_);
    const std::u16string result = call.invoke(target_).toText();
    if (!platform::text::fitsAnsi(result)) {
        throw OperationFailed(text_->name + " returned characters that do not fit one byte each");
    }
    return platform::text::toAnsi(result);
}

}  // namespace ravelin::cli
