#include "tools/ravelin/CipherCommand.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "platform/component/Error.h"
#include "platform/component/Registry.h"
#include "platform/files/Files.h"
#include "platform/text/CodePage.h"
#include "platform/text/Unicode.h"
#include "tools/common/ExitStatus.h"
#include "tools/common/Literal.h"
#include "tools/common/ProgressDisplay.h"
#include "tools/common/Terminal.h"
#include "tools/common/UsageError.h"

namespace ravelin::cli {
namespace {

using platform::ByteArray;
using platform::MemberInfo;
using platform::MemberKind;
using platform::Variant;
using platform::VarType;

constexpr std::string_view kStandardStream = "-";

// A failure of the host itself rather than of the class: one line, exit status 1.
class HostFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

bool sameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

std::optional<std::size_t> parameterNamed(const MemberInfo& member,
                                          std::initializer_list<std::string_view> names) {
    for (std::size_t i = 0; i < member.params.size(); ++i) {
        for (const auto name : names) {
            if (sameName(member.params[i].name, name)) return i;
        }
    }
    return std::nullopt;
}

struct Operations {
    const MemberInfo* file = nullptr;
    const MemberInfo* bytes = nullptr;
    const MemberInfo* text = nullptr;
};

Operations operationsOf(const platform::ClassInfo& info, Direction direction) {
    const std::string verb = direction == Direction::Encrypt ? "Encrypt" : "Decrypt";
    return {info.findByName(verb + "File", MemberKind::Method),
            info.findByName(verb + "Byte", MemberKind::Method),
            info.findByName(verb + "String", MemberKind::Method)};
}

// One late-bound call, its arguments placed by the roles their names give them; the ones
// left unnamed stay omitted.
class Call {
public:
    explicit Call(const MemberInfo& member)
        : member_(member), args_(member.params.size(), Variant::missing()) {}

    Variant& operator[](std::size_t i) { return args_.at(i); }

    // The key goes to the parameter named Key (Password for some classes) as text, or as its
    // code-page bytes where the class takes the key as a byte array.
    void passKey(const std::optional<std::u16string>& key) {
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
        data.resize(std::max<std::size_t>(used * 2, 1 << 16));
        const std::size_t n = std::fread(data.data() + used, 1, data.size() - used, stdin);
        used += n;
        if (n == 0) break;
    }
    if (std::ferror(stdin)) throw HostFailure("cannot read standard input");
    data.resize(used);
    return data;
}

void writeStandardOutput(const ByteArray& data) {
    if (std::fwrite(data.data(), 1, data.size(), stdout) != data.size() ||
        std::fflush(stdout) != 0) {
        throw HostFailure("cannot write standard output");
    }
}

std::uint64_t fileSize(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() !=
           std::filesystem::file_type::not_found;
}

class Runner {
public:
    Runner(const CipherRequest& request, platform::Dispatch& target)
        : request_(request),
          target_(target),
          ops_(operationsOf(target.classInfo(), request.direction)) {}

    int run() {
        const std::string& progId = request_.progId;
        if (!ops_.file && !ops_.bytes && !ops_.text) {
            throw tools::UsageError(progId + " has no " + verb() + " operation");
        }
        const bool toStandardOutput = request_.dest == kStandardStream;
        const bool inMemory = request_.source == kStandardStream || toStandardOutput || !ops_.file;
        if (inMemory && !ops_.bytes && !ops_.text) {
            throw tools::UsageError(progId + " works only on files; it cannot read or write \"-\"");
        }
        if (toStandardOutput && tools::isTerminal(stdout)) {
            throw tools::UsageError(
                "refusing to write binary data to a terminal; redirect standard output");
        }
        const bool classDecidesOverwrite = !inMemory && parameterNamed(*ops_.file, {"Overwrite"});
        if (!toStandardOutput && !request_.overwrite && !classDecidesOverwrite &&
            exists(request_.dest)) {
            std::cerr << "ravelin: " << request_.dest
                      << " exists; give --overwrite to replace it\n";
            return tools::kExitOperationFailed;
        }
        const MemberInfo* minimumKeyPut = keyWithMinimum();

        // Asked for last, so that nobody types a key for a command that cannot run.
        std::optional<std::u16string> key =
            readKey(request_.key, request_.direction == Direction::Encrypt);
        if (minimumKeyPut) key = setKeyWithMinimum(*minimumKeyPut, std::move(*key));

        if (tools::isTerminal(stderr)) showProgress();
        const int status = inMemory ? runInMemory(key) : runFileOperation(key);
        if (progress_ && status == tools::kExitSucceeded) progress_->finish();
        return status;
    }

private:
    std::string verb() const {
        return request_.direction == Direction::Encrypt ? "Encrypt" : "Decrypt";
    }

    // --min-key-length sets Key through its leading MinKeyLength argument, for the classes
    // whose Key takes one; the operation then runs without a key argument.
    const MemberInfo* keyWithMinimum() const {
        if (!request_.minKeyLength) return nullptr;
        if (!request_.key.named()) throw tools::UsageError("--min-key-length needs a key option");
        const MemberInfo* put = target_.classInfo().findByName("Key", MemberKind::PropertyPut);
        if (!put || put->params.size() < 2) {
            throw tools::UsageError(
                "--min-key-length applies only to a class whose Key takes a minimum length, "
                "which " +
                request_.progId + " does not");
        }
        return put;
    }

    std::optional<std::u16string> setKeyWithMinimum(const MemberInfo& put, std::u16string key) {
        std::vector<Variant> args{Variant(*request_.minKeyLength), Variant(std::move(key))};
        target_.invoke(put.id, put.kind, args);
        return std::nullopt;
    }

    // Progress events carry the percent as a 16- or a 32-bit integer, depending on the class.
    void showProgress() {
        const auto& events = target_.classInfo().events;
        const auto progress = std::ranges::find_if(events, [](const platform::EventInfo& e) {
            return sameName(e.name, "Progress") && e.params.size() == 1;
        });
        if (progress == events.end()) return;
        progress_.emplace(stderr, true);
        if (request_.source != kStandardStream) setTotal(fileSize(request_.source));
        target_.eventSource().connect([this, id = progress->id](platform::DispId raised,
                                                                std::span<Variant> args) {
            if (raised != id) return;
            const auto percent = static_cast<std::uint64_t>(std::clamp(args[0].toI32(), 0, 100));
            progress_->update(percent * total_ / 100);
        });
    }

    // The classes report percents; the display shows them as bytes of the source.
    void setTotal(std::uint64_t total) {
        total_ = total;
        if (progress_) progress_->setTotal(total);
    }

    int runFileOperation(const std::optional<std::u16string>& key) {
        const MemberInfo& member = *ops_.file;
        Call call(member);
        call[0] = Variant(platform::text::fromUtf8(request_.source));
        call[1] = Variant(platform::text::fromUtf8(request_.dest));
        call.passOverwrite(request_.overwrite);
        call.passKey(key);
        const Variant result = call.invoke(target_);
        if (member.result == VarType::Bool && !result.toBool()) {
            std::cerr
                << "ravelin: " << member.name << " returned False (the source is missing or "
                << "unreadable, the data does not decrypt under this key, the destination exists "
                << "without --overwrite, or writing failed)\n";
            return tools::kExitOperationFailed;
        }
        return tools::kExitSucceeded;
    }

    int runInMemory(const std::optional<std::u16string>& key) {
        ByteArray data = request_.source == kStandardStream
                             ? readStandardInput()
                             : platform::files::readWholeFile(request_.source);
        setTotal(data.size());
        data = ops_.bytes ? throughBytes(std::move(data), key) : throughText(data, key);
        if (request_.dest == kStandardStream)
            writeStandardOutput(data);
        else
            platform::files::replaceFile(request_.dest, data);
        return tools::kExitSucceeded;
    }

    ByteArray throughBytes(ByteArray data, const std::optional<std::u16string>& key) {
        Call call(*ops_.bytes);
        call[0] = Variant(std::move(data));
        call.passKey(key);
        call.invoke(target_);
        return std::move(call[0].bytesRef());
    }

    // Bytes travel as text one character per byte, as the classes' own string plumbing does.
    ByteArray throughText(const ByteArray& data, const std::optional<std::u16string>& key) {
        Call call(*ops_.text);
        call[0] = Variant(platform::text::fromAnsi(data));
        call.passKey(key);
        const std::u16string result = call.invoke(target_).toText();
        if (!platform::text::fitsAnsi(result)) {
            throw HostFailure(ops_.text->name +
                              " returned characters that do not fit one byte each");
        }
        return platform::text::toAnsi(result);
    }

    const CipherRequest& request_;
    platform::Dispatch& target_;
    const Operations ops_;
    // Cleared when the runner goes, so an error line that follows starts on a line of its own.
    std::optional<tools::ProgressDisplay> progress_;
    std::uint64_t total_ = 0;
};

platform::ObjectRef createTarget(const std::string& progId) {
    try {
        return platform::createObject(progId);
    } catch (const platform::Error& e) {
        if (e.number() != platform::errc::kCannotCreateObject) throw;
        throw tools::UsageError("no class " + progId + " (ravelin list shows the classes)");
    }
}

}  // namespace

int runCipher(const CipherRequest& request) {
    try {
        const platform::ObjectRef target = createTarget(request.progId);
        return Runner(request, *target).run();
    } catch (const platform::Error& e) {
        std::cerr << tools::formatError(e) << '\n';
    } catch (const HostFailure& e) {
        std::cerr << "ravelin: " << e.what() << '\n';
    } catch (const std::bad_alloc&) {
        std::cerr << tools::formatError(platform::Error::standard(platform::errc::kOutOfMemory))
                  << '\n';
    }
    return tools::kExitOperationFailed;
}

}  // namespace ravelin::cli
