// The skiffline command: receives or sends one file with the transfer controls.
#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "platform/component/Utf8.h"
#include "skiffline/Skiffline.h"
#include "tools/common/CommandLine.h"
#include "tools/common/ExitStatus.h"
#include "tools/common/Literal.h"
#include "tools/common/UsageError.h"
#include "tools/skiffline/Options.h"
#include "tools/skiffline/ReceiveCommand.h"
#include "tools/skiffline/SendCommand.h"

namespace {

using namespace skiffline::cli;

// Goes into the top-level help and both commands' help, so it has to keep agreeing with the
// statuses the code returns. The signal numbers follow from TransferRun::finish(), which reports
// 128 + the signal: SIGHUP is 1, giving 129, SIGINT 2, giving 130, and SIGTERM 15, giving 143.
constexpr const char* kExitStatus =
    "Exit status: 0 when the file was transferred; 1 when the transfer was cancelled or the "
    "receiver refused it by its rules (an existing file without --overwrite, also one that "
    "appeared during the transfer, a hidden name without --allow-hidden, a name that leaves the "
    "folder or is too deep or long, a file larger than --max-size or than the free space), or "
    "when a side refused the other's key or a peer that cannot encrypt; 2 for "
    "a usage error, a socket error, a broken connection, a time limit that ran out or any other "
    "failure; 128 + the signal's number when Ctrl-C (130), a closed terminal (129) or kill (143) "
    "ended it, after cancelling the transfer on both sides.";
// Carries no line break or trailing space of its own; the footers that join it to kBatch put a
// space between them.
constexpr const char* kProgress =
    "On a terminal a progress line on standard error shows the bytes done of the total, the "
    "percentage, the rate and the time left.";
constexpr const char* kBatch =
    "Files of a batch go one after another, each on a connection of its own; one line shows the "
    "files and bytes done of all, and a summary at the end names the files skipped, refused and "
    "failed. A refused or failed file does not stop the rest. With several files the exit status "
    "is 0 only when every file arrived, 2 when any failed, otherwise 1.";
// For the sender this describes what Sender sets up: a non-empty --expect fixes the receiver's
// key, otherwise the known receivers decide. The prompt needs both standard input and standard
// error to be terminals; a script meeting a new receiver gets a refusal instead.
constexpr const char* kSecurity =
    "Between two skiffline commands the transfer is encrypted (TLS 1.3) and each side is known by "
    "its key, kept in $XDG_CONFIG_HOME/skiffline/identity.key and made on first use; the "
    "receiver prints its key's fingerprint on standard error. The sender checks it against "
    "--expect, or against $XDG_CONFIG_HOME/skiffline/known_receivers, which remembers each "
    "receiver's key after it was trusted once at a prompt, and refuses a key that changed. "
    "The receiver takes any sender's key unless --allow names the ones it takes. With a peer "
    "that cannot encrypt (another implementation of the protocol) the transfer goes in plain, and "
    "the command says so, unless --require-encryption (implied by --expect, --allow and a known "
    "receiver) refuses it. Encryption hides the names, sizes and data; not that a transfer took "
    "place, between which addresses, or roughly how large.";

// Shared by both commands. waitsFor completes the help sentence after "progress from the ", so it
// must read on from there and into the colon that follows. seconds is bound by reference: it is
// written during the parse, and keeps its initial value when the option is absent.
void addTimeout(CLI::App& command, double& seconds, const char* waitsFor) {
    command
        .add_option("--timeout", seconds,
                    std::string("give up after this many seconds without progress from the ") +
                        waitsFor +
                        ": only a message that moves the transfer on counts, not codes to pass "
                        "over or a byte now and then; 0 waits without limit (default 60, at most "
                        "2147483)")
        ->type_name("SECONDS")
        ->check(CLI::Validator(
            [](const std::string& text) -> std::string {
                // The validator sees the raw text before CLI11 converts it; an empty string
                // returned means the value is accepted, any other is the error message.
                char* end = nullptr;
                const double value = std::strtod(text.c_str(), &end);
                // strtod leaves end at the start when it read no number, as for "abc", and at the
                // first character it could not use, as for the s of "60s"; both are refused. "1.5"
                // is read to its terminator and goes on to the range check. In milliseconds the
                // upper limit, 2147483000, still fits a 32-bit signed integer (at most
                // 2147483647); one second more would not.
                if (end != text.c_str() && *end == '\0' && isTimeout(value)) return {};
                return "a number of seconds from 0 to 2147483 is needed, not " + text;
            },
            ""));
}

void addReportLog(CLI::App& command, std::string& folder) {
    // The folder must exist when the command line is parsed. An option left out keeps folder as it
    // was, and TransferRun sets no log path when it is empty. description("") gives a copy of the
    // check without its own words, so the help shows only FOLDER.
    command
        .add_option("--report-log", folder,
                    "write the full error report of a failure (the call stack, the system and "
                    "memory readings) into the log in FOLDER; standard error shows only what "
                    "went wrong")
        ->type_name("FOLDER")
        ->check(CLI::ExistingDirectory.description(""));
}

// The options keep references to the fields of o, so o must outlive the parse. The returned
// subcommand belongs to cli; main() uses it to tell which command was given.
CLI::App* addReceive(CLI::App& cli, ReceiveOptions& o) {
    auto* receive = cli.add_subcommand(
        "receive",
        "listen, print \"listening on PORT\", then receive one file (or one sender's batch) "
        "into FOLDER");
    // Only presence is enforced here; the folder itself is checked by receiveFile().
    receive
        ->add_option("--dir", o.folder,
                     "the folder the file is stored in; the announced name must stay beneath it, "
                     "and the subfolders it names are created there")
        ->type_name("FOLDER")
        ->required();
    // Zero is allowed here, unlike for the sender's PORT, because a listener can leave the choice
    // to the system. The caller then learns the port from the "listening on PORT" line.
    receive
        ->add_option("--port", o.port,
                     "the port to listen on; 0 lets the system choose "
                     "(default 0; the port in use is printed)")
        ->type_name("N")
        ->check(CLI::Range(0, 65535));
    receive
        ->add_option("--bind", o.bind,
                     "the address to listen on, such as 127.0.0.1 (default: every interface, "
                     "which lets any host that reaches this one send)")
        ->type_name("ADDRESS");
    // Each --from takes a single value: two addresses are written --from A --from B, and in --from
    // A B the B is not taken as a second address.
    receive
        ->add_option("--from", o.from,
                     "take the file only from this sender's address, or from a prefix such as "
                     "192.168.1.0/24; repeatable. Other senders are turned away and listening "
                     "goes on (default: any sender)")
        ->type_name("ADDRESS")
        ->allow_extra_args(false);
    receive
        ->add_option("--allow", o.allowFile,
                     "take files only from senders whose keys are listed in FILE: one "
                     "fingerprint a line (as the sending command's key, which `skiffline receive` "
                     "on that side prints), with a label after it; '#' starts a comment. Any "
                     "other sender is refused in the TLS handshake, before it announces a file, "
                     "and so is a sender that cannot encrypt")
        ->type_name("FILE")
        ->check(CLI::ExistingFile.description(""));
    receive->add_flag("--require-encryption", o.requireEncryption,
                      "refuse a sender that cannot encrypt (default: take its file in plain, "
                      "and say that it was not encrypted)");
    receive->add_flag("--overwrite", o.overwrite,
                      "replace a file of the announced name (default: refuse the transfer)");
    receive->add_flag("--allow-hidden", o.allowHidden,
                      "take names with a part that starts with a dot, such as .ssh/authorized_keys "
                      "(default: refuse them)");
    receive->add_flag("--keep-partial", o.keepPartial,
                      "keep what arrived of a failed or cancelled transfer in NAME.part, and offer "
                      "it to the next sender of the name, which sends only the rest when its file "
                      "begins with those bytes (default: remove it, and the folders made for it; "
                      "an earlier file of the name stays as it was either way)");
    // Stored as typed, with no check attached, since the number and its unit still have to be
    // taken apart. The unit matters: 500M is 500 * 1048576 = 524288000 bytes, 500MB is 500000000.
    receive
        ->add_option("--max-size", o.maxSizeText,
                     "refuse a file larger than SIZE: bytes, or with a unit, K, M, G, T (powers "
                     "of 1024, also written KiB, MiB, GiB, TiB) or KB, MB, GB, TB (powers of "
                     "1000), such as 500M or 1.5GiB (default: any size that the folder's free "
                     "space holds)")
        ->type_name("SIZE");
    addTimeout(*receive, o.timeoutSeconds,
               "sender while the transfer runs (a sender that connects and says nothing, too)");
    receive->add_flag("--events", o.events,
                      "print every event of the control on standard output as it happens");
    receive->add_flag("--keep-listening", o.keepListening,
                      "after each sender, listen for the next, until Ctrl-C or kill (default: end "
                      "after one sender's file, or after the last file of its batch)");
    addReportLog(*receive, o.reportLog);
    // The leading std::string is needed: the constants are plain character pointers, which cannot
    // be added to each other or to a literal.
    receive->footer(std::string(kSecurity) + "\n\n" + kProgress + " " + kBatch + "\n\n" +
                    kExitStatus);
    return receive;
}

// Works like addReceive(), but HOST, PORT and PATH are positional, and CLI11 fills those in the
// order they are added here.
CLI::App* addSend(CLI::App& cli, SendOptions& o) {
    auto* send = cli.add_subcommand(
        "send", "connect to a receiver and send LOCALFILE, or many files and folders");
    // Sender casts the value to std::int16_t, whose largest value is the upper bound; 40000 would
    // become -25536. Each message also spends kCodeMessageSize of its length on something other
    // than file data, so the lower bound must be weighed against that constant.
    send->add_option("--packet-size", o.packetSize,
                     "the length of one data message in bytes, 5 to 32767 (default 8192)")
        ->type_name("N")
        ->check(CLI::Range(5, 32767));
    // Has no check here: sendFile() tries the text on a sending control and throws UsageError when
    // the control refuses it, which main() turns into the usage status.
    send->add_option("--expect", o.expect,
                     "send only to a receiver whose key has this fingerprint (as `skiffline "
                     "receive` prints it; any case, dashes or none); without it the receiver's "
                     "key is checked against the known receivers, and a new one is asked about "
                     "on a terminal")
        ->type_name("FINGERPRINT");
    send->add_flag("--require-encryption", o.requireEncryption,
                   "refuse a receiver that cannot encrypt (default: send in plain, and say "
                   "that the transfer was not encrypted)");
    // The limit also shortens the retrying of refused connections for the later files of a batch,
    // which lasts at most 10 s: 60 leaves it at 10 s, 3 cuts it to 3 s.
    addTimeout(*send, o.timeoutSeconds,
               "receiver while it owes an answer (connecting counts as one)");
    send->add_flag("--events", o.events,
                   "print every event of the control on standard output as it happens");
    // Stored in the negative; Sender hands the control the opposite, so resuming is on unless this
    // flag is given.
    send->add_flag("--no-resume", o.noResume,
                   "send the whole file even when the receiver offers the part it kept of an "
                   "earlier, broken transfer (default: when the file begins with the bytes the "
                   "receiver holds, as their SHA-256 digest shows, send only the rest)");
    addReportLog(*send, o.reportLog);
    send->add_option("HOST", o.host, "the receiver's host name or address")->required();
    // A connection needs a real port, so 0 is out of range here.
    send->add_option("PORT", o.port, "the receiver's port")
        ->required()
        ->check(CLI::Range(1, 65535));
    send->add_flag("--batch", o.batch,
                   "send every PATH as a file of a batch, even two files (without it, two paths "
                   "whose first is not a folder are LOCALFILE REMOTEFILE)");
    // Must stay the last positional, since it takes every argument that remains. At least one path
    // is required because sendFile() reads the first without looking whether there is one. Whether
    // a path exists is left to sendFile(), which words the message itself.
    send->add_option("PATH", o.paths,
                     "LOCALFILE [REMOTEFILE]: one regular file, announced as REMOTEFILE, folders "
                     "separated by / (default: LOCALFILE's own name without its folders). Or "
                     "several files or folders (one folder will do): each file under its own name, "
                     "every regular file beneath a folder under its name relative to it, in "
                     "byte-wise order; links and special files in folders are skipped")
        ->required()
        ->expected(1, -1);
    send->footer(std::string("On a terminal one line at the end tells what was sent, how long it "
                             "took and the average rate. ") +
                 kProgress + " " + kBatch + "\n\n" + kSecurity + "\n\n" + kExitStatus);
    return send;
}

}  // namespace

// Parses into one of two option structures, runs the matching command and returns its status.
// Failures that arrive as exceptions are turned into the documented statuses by the handlers
// below, so a new kind of exception needs a handler of its own.
int main(int argc, char** argv) {
    CLI::App cli{"Moves one file over one TCP connection: one side receives, the other sends.",
                 "skiffline"};
    cli.set_version_flag("--version", std::string("skiffline ") + SKIFFLINE_VERSION);
    // Exactly one command, neither none nor two; the choice between receive and send further down
    // relies on it.
    cli.require_subcommand(1);
    // Declared before the commands are built, because their options write into these two during
    // the parse.
    ReceiveOptions in;
    SendOptions out;
    auto* receive = addReceive(cli, in);
    addSend(cli, out);
    // Set last: the commands made before would take it as their own.
    cli.footer(std::string("skiffline COMMAND --help tells more of each command.\n\n") + kSecurity +
               "\n\n" + kExitStatus);

    try {
        // Parsing comes before the Qt application, so --help, --version and a mistyped option end
        // without creating it. The application must then exist before the command runs:
        // TransferRun uses a QTimer and the application's event loop.
        tools::parseCommandLine(cli, argc, argv);
        QCoreApplication app(argc, argv);
        return receive->parsed() ? receiveFile(in) : sendFile(out);
    } catch (const CLI::ParseError& e) {
        // Help and version requests also arrive as ParseError; exit() prints them and returns 0.
        // For real errors it returns CLI11's own codes, such as 105 for a failed check, which are
        // replaced by the one usage status.
        return cli.exit(e) == 0 ? tools::kExitSucceeded : tools::kExitUsage;
    } catch (const tools::UsageError& e) {
        // Mistakes found only after the parse, such as an --expect value that is not a
        // fingerprint.
        std::cerr << "skiffline: " << e.what() << std::endl;
        return tools::kExitUsage;
    } catch (const platform::Error& e) {
        // The controls could not be created: their library is missing or broken.
        const auto library = platform::libraryBesideComponentLayer(skiffline::kLibraryFileName);
        // With an error code, exists() reports a failed lookup as false instead of throwing; an
        // exception thrown inside this handler would leave main() and end the process.
        std::error_code ec;
        // When the library file is there, the error's hint explains the failure, or its source
        // when the hint is empty; otherwise the absent file is the explanation.
        const std::string why =
            std::filesystem::exists(library, ec)
                ? tools::shownName(platform::utf8(e.hint().empty() ? e.source() : e.hint()))
                : "no such file";
        std::cerr << tools::formatError(e) << "\nskiffline: the transfer controls cannot be "
                  << "created from " << tools::shownName(library.string()) << ": " << why
                  << std::endl;
        // Not the usage status: the command line was in order, and the failure lies in the
        // installation.
        return tools::kExitTransferFailed;
    }
}
