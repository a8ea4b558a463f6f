// The ravelin command: the cipher classes for people and scripts.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <vector>

#include "platform/component/Error.h"
#include "platform/component/Registry.h"
#include "tools/common/CommandLine.h"
#include "tools/common/ExitStatus.h"
#include "tools/common/HelpFormatter.h"
#include "tools/common/Literal.h"
#include "tools/common/UsageError.h"
#include "tools/ravelin/CipherCommand.h"
#include "tools/ravelin/ClassNames.h"
#include "tools/ravelin/Identify.h"
#include "tools/ravelin/Interruption.h"
#include "tools/ravelin/LibraryEntry.h"
#include "tools/ravelin/ScriptHost.h"
#include "tools/ravelin/TypeLibrary.h"

namespace ravelin::cli {
namespace {

// Declares the subcommands, parses the command line into local request objects and passes the
// chosen one to its function, whose status becomes the exit status. The parser's options keep
// references to those locals, so they are made before the parse and live in run() until the
// command has ended. Failures travel as exceptions: run() turns parser and usage errors into one
// status and platform errors into another. The help texts below state these statuses, so a change
// to either side needs the other changed too.
constexpr char kLegacy[] =
    "The classes are legacy ciphers, here to read and write the files of existing programs. None "
    "protects integrity: damaged or altered data is not noticed, and several classes give "
    "garbage instead of an error for a wrong key (ravelin list says what each one checks and "
    "gives back). For new data use a modern tool, such as gpg --symmetric or age.";

// Goes into the footers of encrypt, decrypt and identify, so the three describe the key forms in
// the same words.
constexpr char kKeyHelp[] =
    "KEY OPTION: --key-file PATH, --key-env NAME, --ask-key or --key TEXT. A key given with "
    "--key can be read by other users of this machine (process list, shell history); prefer "
    "the other three. Keys are UTF-8 text and must fit the Windows-1252 code page.";

constexpr char kCipherHelp[] =
    "PROGID is a class identifier as ravelin list shows it, in any case, or its short name "
    "(blowfish, tea). encrypt needs a key option, or --default-key to use the class's own key "
    "on purpose (anyone can decrypt that); decrypt without one uses the class's own key.\n\n"
    "SOURCE and DEST may be - for standard input and output; without both, with standard input "
    "not a terminal, both are -. An existing DEST is replaced only "
    "with --overwrite, and a failed operation leaves it as it was. Ciphertext is never written "
    "to a terminal; decrypted data only when it is text.\n\n"
    "With --output-dir every SOURCE goes to DIR under its own name, several at once (--jobs); a "
    "file that fails is named on standard error and the others go on.";

// The batch case is decided in runCipher; the split between 1 and 2 must agree with the catch
// blocks of run().
constexpr char kCipherExit[] =
    "Exit status: 0 done; 1 the operation failed, with its error on standard error (with "
    "--output-dir: any file failed, each named); 2 usage error.";

constexpr char kHostHelp[] =
    "One statement a line; blank lines and lines starting with # are skipped:\n"
    "  new OBJ PROGID                   create an object of the class PROGID, named OBJ\n"
    "  set $VAR VALUE                   store a literal in a variable\n"
    "  put OBJ PROPERTY [ARG...] VALUE  write a property (ARGs: the property's own arguments)\n"
    "  call OBJ MEMBER [ARG...]         call a method or read a property\n"
    "  print $VAR                       print the variable's value\n"
    "Arguments are literals or $VARs (passed by reference); - leaves an optional one out.\n"
    "Literals: \"text\" (escapes \\\\ \\\" \\t \\r \\n \\xHH \\uHHHH), hex:0A1B, i16:N, i32:N, "
    "f64:X, bool:true, bool:false.\n"
    "Printed, a line each: event NAME ARG..., result LITERAL, error NUMBER \"DESCRIPTION\" "
    "(the script goes on), and print's literal.\n"
    "Exit status: 0, whatever errors were printed; 2 when a malformed line (its number on "
    "standard error) stopped the script, or the script cannot be read.";

// Binds the options to the fields of k, which are written during the parse, so k must outlive the
// parser's use. The three commands that take a key share this function.
void addKeyOptions(CLI::App& sub, KeyOptions& k, bool withDefaultKey) {
    auto* key =
        sub.add_option("--key", k.text, "the key text (visible to other users)")->type_name("TEXT");
    auto* file = sub.add_option("--key-file", k.file,
                                "read the key from a file (one trailing line break dropped)")
                     ->type_name("PATH");
    auto* env =
        sub.add_option("--key-env", k.envName, "take the key from the named environment variable")
            ->type_name("NAME");
    auto* ask = sub.add_flag("--ask-key", k.ask, "type the key at a prompt that does not echo");
    // CLI11 records an exclusion on both options, so naming each pair once is enough: three pairs
    // here, two on the next line and one on the last. With --key a --key-env HOME the parse fails
    // before a command runs.
    key->excludes(file, env, ask);
    file->excludes(env, ask);
    env->excludes(ask);
    // identify passes false: without a key option it already tries the classes with their own
    // keys, so the flag would have nothing to add there.
    if (withDefaultKey) {
        sub.add_flag("--default-key", k.defaultKey,
                     "run with the class's own key, on purpose (anyone can decrypt the result)");
    }
}

// Makes encrypt or decrypt; the two differ in name, description and request, and in the direction
// the caller has set in that request. The request is filled in by the parse and must outlive it.
// The returned pointer belongs to app.
CLI::App* addCipherCommand(CLI::App& app, tools::HelpFormatter& usage, const char* name,
                           const char* description, CipherRequest& request) {
    CLI::App* sub = app.add_subcommand(name, description);
    usage.setUsage(sub,
                   std::string("ravelin ") + name +
                       " PROGID [KEY OPTION] [--min-key-length N] [--overwrite] [SOURCE DEST]\n"
                       "       ravelin " +
                       name + " PROGID [KEY OPTION] [--overwrite] --output-dir DIR SOURCE...");
    sub->footer(std::string(kCipherHelp) + "\n\n" + kKeyHelp + "\n\n" + kLegacy + "\n\n" +
                kCipherExit);
    sub->add_option("PROGID", request.progId, "class identifier (ravelin list), e.g. blowfish")
        ->required();
    // One list serves both forms, since whether the last name is a DEST depends on --output-dir,
    // which may come later on the line. It is not required, because an empty list is the filter
    // form.
    sub->add_option("FILES", request.files,
                    "SOURCE DEST, or the SOURCEs of --output-dir; - is standard input or output");
    addKeyOptions(*sub, request.key, true);
    // No range check is attached here. A number such as 196 is refused with the list of accepted
    // lengths, and so is a length for a class whose Key takes none.
    sub->add_option("--min-key-length", request.minKeyLength,
                    "set Key with this minimum length in bits first (64, 128, 192 or 256), then "
                    "run without a key argument; for classes whose Key takes a MinKeyLength "
                    "(ravelin typelib shows them)")
        ->type_name("N");
    sub->add_flag("--overwrite", request.overwrite, "replace DEST when it exists");
    sub->add_option("--output-dir", request.outputDir,
                    "write every SOURCE to this folder under its own name")
        ->type_name("DIR");
    // The check refuses 0 and negative counts during the parse, so no file has been touched by
    // then.
    sub->add_option("--jobs", request.jobs,
                    "with --output-dir: files at once (default: one for each core)")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    return sub;
}

// Scripts split the lines at the tab, so a description must hold neither a tab nor a line break.
int listClasses() {
    for (const auto& entry : servedClasses()) {
        std::cout << entry.progId << '\t' << entry.description << '\n';
    }
    return tools::kExitSucceeded;
}

// An empty name stands for an absent argument and selects the served classes in their listed
// order. A class's type information is reached through an object, so one is created for each
// identifier.
int showTypeLibrary(const std::string& given) {
    std::vector<std::string> progIds;
    if (given.empty()) {
        for (const auto& entry : servedClasses()) progIds.emplace_back(entry.progId);
    } else {
        progIds.push_back(resolveProgId(given));
    }
    // The objects stay alive while their type information is printed.
    std::vector<platform::ObjectRef> objects;
    std::vector<const platform::ClassInfo*> infos;
    for (const auto& id : progIds) {
        try {
            objects.push_back(platform::createObject(id));
        } catch (const platform::Error&) {
            // Left alone, the platform error would reach run() and give status 1. A PROGID that
            // cannot be created is a wrong argument, so it becomes a usage error with status 2,
            // and the message shows the name as typed, not as resolved.
            throw tools::UsageError(noClassMessage(given));
        }
        infos.push_back(&objects.back()->classInfo());
    }
    printTypeLibrary(std::cout, infos);
    return tools::kExitSucceeded;
}

// Results and events go to standard output and complaints about the script to standard error, so
// the two can be separated. The status comes from the script host.
int runHost(const std::string& script) {
    host::ScriptHost scriptHost(std::cout);
    if (script.empty() || script == "-") return scriptHost.run(std::cin, std::cerr);
    std::error_code ec;
    // On POSIX systems a folder can be opened for reading and fails at the first read, which would
    // look like an empty script. The error_code form does not throw: for a missing path it returns
    // false, and the open below reports the problem.
    if (std::filesystem::is_directory(script, ec)) {
        throw tools::UsageError("the script " + tools::shownName(script) + " is a folder");
    }
    std::ifstream in(script, std::ios::binary);
    if (!in) throw tools::UsageError("cannot open the script " + tools::shownName(script));
    return scriptHost.run(in, std::cerr);
}

int run(int argc, char** argv) {
    CLI::App app{
        "The Ravelin cipher classes: encrypt and decrypt files and streams, find the class that "
        "made a file, show the type library, run host scripts.",
        "ravelin"};
    // Set before any subcommand is added, because CLI11 copies the parent's formatter when it
    // makes one. The shared pointer stays here as well, so setUsage reaches the same object.
    const auto usage = std::make_shared<tools::HelpFormatter>();
    app.formatter(usage);
    // The two literals are joined at compile time, so RAVELIN_VERSION must be defined as a quoted
    // string.
    app.set_version_flag("--version", "ravelin " RAVELIN_VERSION);
    // Exactly one subcommand is required: a bare ravelin is a parse error, and the dispatch below
    // finds one match whatever its order.
    app.require_subcommand(1);

    app.add_subcommand("list",
                       "one line per class: identifier, tab, what it is, checks and gives back")
        ->footer(kLegacy);
    std::string typelibProgId;
    auto* typelib = app.add_subcommand("typelib", "the type library, or one class's part of it");
    typelib->add_option("PROGID", typelibProgId, "class identifier, e.g. Ravelin.clsTEA");

    // The direction has no option of its own, so it is set here, before the requests are bound to
    // the two commands.
    CipherRequest encryptRequest, decryptRequest;
    encryptRequest.direction = Direction::Encrypt;
    decryptRequest.direction = Direction::Decrypt;
    auto* encrypt = addCipherCommand(
        app, *usage, "encrypt",
        "encrypt SOURCE into DEST with the class's EncryptFile (its byte operation for -)",
        encryptRequest);
    auto* decrypt = addCipherCommand(
        app, *usage, "decrypt",
        "decrypt SOURCE into DEST with the class's DecryptFile (its byte operation for -)",
        decryptRequest);

    IdentifyRequest identifyRequest;
    auto* identify = app.add_subcommand(
        "identify",
        "the classes under which FILE decrypts to a well-formed result; writes nothing");
    usage->setUsage(identify, "ravelin identify [KEY OPTION] FILE");
    identify->add_option("FILE", identifyRequest.file, "the encrypted file")->required();
    addKeyOptions(*identify, identifyRequest.key, false);
    // The classes that cannot tell are found by asking them, so the help stays true.
    identify->footer([] {
        // This runs when the help text is made, so an ordinary identify does not pay for asking
        // the classes.
        std::string cannotTell;
        for (const std::string& progId : classesThatCannotTell())
            cannotTell += (cannotTell.empty() ? "" : ", ") + progId;
        return "Prints one identifier a line, most likely first. A class whose format refuses "
               "data it did not make under the key is named when it accepts FILE. These classes "
               "accept anything, so they are named only when what they give back is text: " +
               cannotTell + ". Without a key option every class uses its own key.";
    });
    // CLI11 keeps a fixed footer beside the callback set above and prints it after the callback's
    // text, so the help shows both. The leading line break separates them.
    identify->footer(std::string("\n") + kKeyHelp +
                     "\n\nExit status: 0 some class was found; 1 none was; 2 usage error.");

    // Stays empty when SCRIPT is absent, which runHost reads as standard input.
    std::string script;
    auto* hostCommand =
        app.add_subcommand("host", "run a host script (standard input when absent or -)");
    hostCommand->add_option("SCRIPT", script, "the script file");
    hostCommand->footer(kHostHelp);
    auto* registerCommand =
        app.add_subcommand("register", "run the library's register entry point");
    auto* unregisterCommand =
        app.add_subcommand("unregister", "run the library's unregister entry point");
    // Set last: the commands made before would take it as their own.
    app.footer(std::string(kLegacy) +
               "\n\nravelin COMMAND --help tells more of each command. Exit status: 0 done, 1 "
               "the operation failed (its error on standard error), 2 usage error.");

    // Comes before the parse because identify's help asks the classes too, not just the commands
    // that use them.
    serveClassesInProcess();
    // Set up before a command can begin to write.
    removeTemporariesOnSignals();
    try {
        tools::parseCommandLine(app, argc, argv);
        // list has no options, so no pointer to it was kept and it is looked up by name. The
        // others convert to true when they were given on the command line.
        if (app.got_subcommand("list")) return listClasses();
        if (*typelib) return showTypeLibrary(typelibProgId);
        if (*encrypt) return runCipher(encryptRequest);
        if (*decrypt) return runCipher(decryptRequest);
        if (*identify) return runIdentify(identifyRequest);
        if (*hostCommand) return runHost(script);
        if (*registerCommand) return runEntryPoint(EntryPoint::Register);
        if (*unregisterCommand) return runEntryPoint(EntryPoint::Unregister);
    } catch (const CLI::ParseError& e) {
        // CLI11 also throws for --help and --version; exit() prints their text and returns 0. Its
        // various nonzero codes for real errors are folded into the single usage status.
        return app.exit(e) == 0 ? tools::kExitSucceeded : tools::kExitUsage;
    } catch (const tools::UsageError& e) {
        std::cerr << "ravelin: " << e.what() << '\n';
        return tools::kExitUsage;
    } catch (const platform::Error& e) {
        // The line starts with the word error, as in error 53 "File not found", and has no
        // ravelin: prefix.
        std::cerr << tools::formatError(e) << '\n';
        return tools::kExitOperationFailed;
    }
    // require_subcommand leaves no run that gets here; the return gives the function a value on
    // this path.
    return tools::kExitUsage;
}

}  // namespace
}  // namespace ravelin::cli

int main(int argc, char** argv) {
    return ravelin::cli::run(argc, argv);
}
