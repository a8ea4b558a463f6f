/*
 * Takes a parsed request to an exit status. runCipher fills in the standard streams, checks the
 * files, creates the object of the class and checks the key options against it, and only then
 * reads the key and passes on to runOne or, for an output folder, to runBatch. Failures take two
 * ways: a UsageError travels up to the caller, while platform errors and failed operations are
 * written to standard error here and become kExitOperationFailed.
 */
#include "tools/ravelin/CipherCommand.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>

#include "platform/component/Error.h"
#include "platform/component/Registry.h"
#include "tools/common/ExitStatus.h"
#include "tools/common/Literal.h"
#include "tools/common/ProgressDisplay.h"
#include "tools/common/Terminal.h"
#include "tools/common/UsageError.h"
#include "tools/ravelin/BatchCommand.h"
#include "tools/ravelin/ClassNames.h"
#include "tools/ravelin/Diagnosis.h"

namespace ravelin::cli {
namespace {

namespace fs = std::filesystem;

constexpr char kEncryptNeedsKey[] =
    "encrypt needs a key: give --key-file PATH, --key-env NAME, --ask-key or --key TEXT, or "
    "--default-key to encrypt with the class's built-in key on purpose (anyone can decrypt "
    "that)";

// The enumeration of the classes' MinKeyLength names its 192-bit minimum TWOFISH_196 = 196.
std::int32_t minimumArgument(std::int32_t bits) {
    // The option is checked as the user wrote it, with 192, and translated only when the key
    // setting is built.
    return bits == 192 ? 196 : bits;
}

// Returns 0 both for an empty file and for one whose size can't be read; runOne takes 0 as "not
// known" and uses the count of bytes read instead.
std::uint64_t fileSize(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

void checkKeyOptions(const CipherRequest& r) {
    if (r.key.defaultKey && (r.key.named() || r.minKeyLength)) {
        throw tools::UsageError("--default-key goes with no other key option");
    }
    // Only encrypting insists on a choice of key; decrypting without any key option passes this
    // check.
    if (r.direction == Direction::Encrypt && !r.key.named() && !r.key.defaultKey) {
        throw tools::UsageError(kEncryptNeedsKey);
    }
    if (!r.minKeyLength) return;
    // Reached only when decrypting: for encryption the checks above have already refused a minimum
    // without a named key.
    if (!r.key.named()) throw tools::UsageError("--min-key-length needs a key option");
    if (std::ranges::find(kMinKeyLengths, *r.minKeyLength) == std::end(kMinKeyLengths)) {
        throw tools::UsageError("--min-key-length takes 64, 128, 192 or 256, not " +
                                std::to_string(*r.minKeyLength));
    }
}

// The rest of the command line, before anybody is asked for a key.
void checkFiles(const CipherRequest& r) {
    if (r.outputDir && r.files.empty()) throw tools::UsageError("--output-dir needs SOURCE files");
    if (!r.outputDir) {
        if (r.files.size() != 2) {
            throw tools::UsageError(
                r.files.empty()
                    ? "expected SOURCE DEST (or - - to read a terminal), or --output-dir "
                      "DIR SOURCE..."
                    : "expected SOURCE DEST, or --output-dir DIR SOURCE...");
        }
        // For a single pair only the count is checked here; what the two paths are is looked at in
        // runCipher, once the object exists.
        return;
    }
    std::error_code ec;
    if (!fs::is_directory(*r.outputDir, ec)) {
        throw tools::UsageError("--output-dir " + tools::shownName(*r.outputDir) +
                                " is not a folder");
    }
    // Maps each name in the output folder to the source that claimed it. With a/x.bin and b/x.bin
    // the second insertion fails, and the message can name both; otherwise two workers could write
    // the same destination. The pointers refer to strings in the request, which outlives the map.
    std::map<std::string, const std::string*> byName;
    for (const std::string& source : r.files) {
        if (source == kStandardStream) {
            throw tools::UsageError("--output-dir takes files, not - (standard input)");
        }
        const std::string name = fs::path(source).filename().string();
        // "a/f1.bin/" names a folder (or nothing): there is no file name to write it under.
        if (name.empty()) {
            throw tools::UsageError(tools::shownName(source) +
                                    " is not a file (a name ending in / is a folder's)");
        }
        const auto [it, added] = byName.emplace(name, &source);
        if (!added) {
            throw tools::UsageError(tools::shownName(*it->second) + " and " +
                                    tools::shownName(source) + " would both be written to " +
                                    tools::shownName(name) + " in the output folder");
        }
    }
}

KeySetting readKeySetting(const CipherRequest& r) {
    KeySetting key;
    // Asked for last, so that nobody types a key for a command that cannot run.
    key.text = readKey(r.key, r.direction == Direction::Encrypt);
    // Left unset, the minimum makes useKey pass the key with the calls instead of setting it on
    // the object.
    if (r.minKeyLength) key.minimum = minimumArgument(*r.minKeyLength);
    return key;
}

platform::ObjectRef createTarget(const std::string& given, const std::string& progId) {
    try {
        return platform::createObject(progId);
    } catch (const platform::Error& e) {
        // Only a class that can't be created is the command line's fault, and the message uses the
        // name as the user gave it. Other platform errors go on to runCipher, which reports them
        // as failures.
        if (e.number() != platform::errc::kCannotCreateObject) throw;
        throw tools::UsageError(noClassMessage(given));
    }
}

// One SOURCE to one DEST, with the progress of the class's events on a terminal.
int runOne(const CipherRequest& r, CipherOperation& operation, const KeySetting& key) {
    const std::string& source = r.files[0];
    const std::string& dest = r.files[1];
    // Must come before run(), which uses the key set here. A platform error from it is outside the
    // try block below and is reported by runCipher.
    operation.useKey(key);

    tools::ProgressDisplay progress = tools::ProgressDisplay::onStandardErrorApartFrom(
        dest == kStandardStream ? stdout : nullptr);
    const std::uint64_t size = source == kStandardStream ? 0 : fileSize(source);
    // The handler refers to locals of this function, so the operation must not run again after it
    // returns. The total is set at each event because for standard input it is known only once the
    // input has been read. At 25 percent of 2000 bytes, the display is given 500.
    operation.onProgress([&](int percent) {
        const std::uint64_t total = size ? size : operation.bytesRead();
        progress.setTotal(total);
        progress.update(tools::bytesAtPercent(total, percent));
    });
    FailedOperation asked{r.direction, source, dest, r.overwrite, key.text ? key.text->size() : 0};
    try {
        operation.run(source, dest, r.overwrite);
        progress.finish();
        return tools::kExitSucceeded;
    } catch (const tools::UsageError&) {
        // Left to the caller; the display takes its line off when it is destroyed.
        throw;
    } catch (...) {
        progress.clear();
        // These facts are filled in only after the failure, since the bytes read and the cut-off
        // are not known before the run.
        asked.sourceSize = source == kStandardStream ? operation.bytesRead() : fileSize(source);
        asked.sourceCutOff = operation.inputCutOff();
        asked.largestSource = operation.largestSource();
        std::cerr << failureReport(std::current_exception(), asked);
    }
    return tools::kExitOperationFailed;
}

// A filter: without SOURCE and DEST, standard input (when it is no terminal, where nobody would
// type the data) goes to standard output.
CipherRequest withStandardStreams(const CipherRequest& request) {
    CipherRequest r = request;
    // When standard input is a terminal the list stays empty, and checkFiles then reports what was
    // expected.
    if (r.files.empty() && !r.outputDir && !tools::isTerminal(stdin)) {
        r.files = {std::string(kStandardStream), std::string(kStandardStream)};
    }
    return r;
}

}  // namespace

int runCipher(const CipherRequest& request) {
    // The filled-in copy lives to the end of the function; the batch keeps a reference to it.
    const CipherRequest r = withStandardStreams(request);
    checkFiles(r);
    const std::string progId = resolveProgId(r.progId);
    try {
        const platform::ObjectRef target = createTarget(r.progId, progId);
        // The operation refers to the object without owning it, so it is declared after target and
        // destroyed before it.
        CipherOperation operation(*target, r.direction, progId);
        checkKeyOptions(r);
        if (r.minKeyLength) operation.checkKeyTakesMinimum();
        if (r.outputDir) {
            // One source can stand for all: the check asks only whether a path is "-", and
            // checkFiles has refused that among the sources. The object made here serves just
            // these checks; the batch's workers create their own.
            operation.checkCanServe(r.files[0], *r.outputDir);
            return runBatch(r, progId, readKeySetting(r));
        }
        const std::string& source = r.files[0];
        const std::string& dest = r.files[1];
        operation.checkCanServe(source, dest);
        checkSourceIsAFile(source);
        checkDestIsReplaceable(dest);
        // Ciphertext is binary; decrypted text may go to a terminal, once it is known to be text.
        if (r.direction == Direction::Encrypt && dest == kStandardStream &&
            tools::isTerminal(stdout)) {
            throw tools::UsageError(
                "refusing to write binary data to a terminal; redirect standard output");
        }
        // Checked before the key is read, so nobody types one for a destination that will be
        // refused. This is a failed operation, not a usage error, and returns its own status.
        if (operation.refusesExistingDest(source, dest, r.overwrite)) {
            std::cerr << "ravelin: " << shownPath(dest, false)
                      << ": exists; give --overwrite to replace it\n";
            return tools::kExitOperationFailed;
        }
        return runOne(r, operation, readKeySetting(r));
    } catch (const platform::Error& e) {
        // Creating the object, or setting its key, failed.
        std::cerr << tools::formatError(e) << '\n';
        return tools::kExitOperationFailed;
    }
}

}  // namespace ravelin::cli
