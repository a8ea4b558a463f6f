// The ravelin command: the cipher classes for people and scripts.
#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <vector>

#include "cipher/library/ClassTable.h"
#include "platform/component/Error.h"
#include "platform/component/Registry.h"
#include "tools/ravelin/CipherCommand.h"
#include "tools/ravelin/ExitStatus.h"
#include "tools/ravelin/LibraryEntry.h"
#include "tools/ravelin/Literal.h"
#include "tools/ravelin/ScriptHost.h"
#include "tools/ravelin/TypeLibrary.h"

namespace ravelin::cli {
namespace {

constexpr char kKeyAdvice[] =
    "A key given with --key can be read by other users of this machine (process list, shell "
    "history); prefer --key-file, --key-env or --ask-key. Keys are UTF-8 text and must fit the "
    "Windows-1252 code page.\n"
    "Exit status: 0 done, 1 the operation failed (its error on standard error), 2 usage error.";

// The library's classes are served in this process, so nothing needs to be registered first.
void serveClassesInProcess() {
    static const platform::ServerModule module(classTable(), nullptr);
    module.registerInProcess();
}

std::vector<platform::ClassEntry> servedClasses() {
    std::vector<platform::ClassEntry> served;
    for (const auto& entry : classTable()) {
        if (entry.create) served.push_back(entry);
    }
    return served;
}

int listClasses() {
    for (const auto& entry : servedClasses()) {
        std::cout << entry.progId << '\t' << entry.description << '\n';
    }
    return kSucceeded;
}

int showTypeLibrary(const std::string& progId) {
    std::vector<std::string> progIds;
    if (progId.empty()) {
        for (const auto& entry : servedClasses()) progIds.emplace_back(entry.progId);
    } else {
        progIds.push_back(progId);
    }
    // The objects stay alive while their type information is printed.
    std::vector<platform::ObjectRef> objects;
    std::vector<const platform::ClassInfo*> infos;
    for (const auto& id : progIds) {
        try {
            objects.push_back(platform::createObject(id));
        } catch (const platform::Error&) {
            throw UsageError("no class " + id + " (ravelin list shows the classes)");
        }
        infos.push_back(&objects.back()->classInfo());
    }
    printTypeLibrary(std::cout, infos);
    return kSucceeded;
}

int runHost(const std::string& script) {
    host::ScriptHost scriptHost(std::cout);
    if (script.empty() || script == "-") return scriptHost.run(std::cin, std::cerr);
    std::ifstream in(script, std::ios::binary);
    if (!in) throw UsageError("cannot open the script " + script);
    return scriptHost.run(in, std::cerr);
}

struct CipherOptions {
    KeyOptions key;
    std::optional<std::int32_t> minKeyLength;
    bool overwrite = false;
    std::string progId, source, dest;
};

CLI::App* addCipherCommand(CLI::App& app, const char* name, const char* description,
                           CipherOptions& o) {
    CLI::App* sub = app.add_subcommand(name, description);
    sub->footer(kKeyAdvice);
    sub->add_option("PROGID", o.progId, "class identifier, e.g. Ravelin.clsBlowfish")->required();
    sub->add_option("SOURCE", o.source, "file to read, or - for standard input")->required();
    sub->add_option("DEST", o.dest, "file to write, or - for standard output")->required();
    auto* key = sub->add_option("--key", o.key.text, "the key text (visible to other users)")
                    ->type_name("TEXT");
    auto* file = sub->add_option("--key-file", o.key.file,
                                 "read the key from a file (one trailing line break dropped)")
                     ->type_name("PATH");
    auto* env = sub->add_option("--key-env", o.key.envName,
                                "take the key from the named environment variable")
                    ->type_name("NAME");
    auto* ask =
        sub->add_flag("--ask-key", o.key.ask, "type the key at a prompt that does not echo");
    key->excludes(file, env, ask);
    file->excludes(env, ask);
    env->excludes(ask);
    sub->add_option("--min-key-length", o.minKeyLength,
                    "set Key with this MinKeyLength first, then run without a key argument "
                    "(Ravelin.clsTwofish: 64, 128, 196, 256)")
        ->type_name("N");
    sub->add_flag("--overwrite", o.overwrite, "replace DEST when it exists");
    return sub;
}

int runCipherCommand(Direction direction, const CipherOptions& o) {
    CipherRequest request;
    request.direction = direction;
    request.progId = o.progId;
    request.key = o.key;
    request.minKeyLength = o.minKeyLength;
    request.overwrite = o.overwrite;
    request.source = o.source;
    request.dest = o.dest;
    return runCipher(request);
}

int run(int argc, char** argv) {
    CLI::App app{
        "The Ravelin cipher classes: encrypt and decrypt files and streams, show the "
        "type library, run host scripts."};
    app.set_version_flag("--version", "ravelin " RAVELIN_VERSION);
    app.require_subcommand(1);
    app.footer(kKeyAdvice);

    auto* list = app.add_subcommand("list", "one line per class: identifier, tab, description");
    std::string typelibProgId;
    auto* typelib = app.add_subcommand("typelib", "the type library, or one class's part of it");
    typelib->add_option("PROGID", typelibProgId, "class identifier, e.g. Ravelin.clsTEA");
    CipherOptions encryptOptions, decryptOptions;
    auto* encrypt = addCipherCommand(
        app, "encrypt",
        "encrypt SOURCE into DEST with the class's EncryptFile (its byte operation for -)",
        encryptOptions);
    auto* decrypt = addCipherCommand(
        app, "decrypt",
        "decrypt SOURCE into DEST with the class's DecryptFile (its byte operation for -)",
        decryptOptions);
    std::string script;
    auto* hostCommand =
        app.add_subcommand("host", "run a host script (standard input when absent or -)");
    hostCommand->add_option("SCRIPT", script, "the script file");
    auto* registerCommand =
        app.add_subcommand("register", "run the library's register entry point");
    auto* unregisterCommand =
        app.add_subcommand("unregister", "run the library's unregister entry point");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? kSucceeded : kUsage;
    }

    serveClassesInProcess();
    try {
        if (*list) return listClasses();
        if (*typelib) return showTypeLibrary(typelibProgId);
        if (*encrypt) return runCipherCommand(Direction::Encrypt, encryptOptions);
        if (*decrypt) return runCipherCommand(Direction::Decrypt, decryptOptions);
        if (*hostCommand) return runHost(script);
        if (*registerCommand) return runEntryPoint(EntryPoint::Register);
        if (*unregisterCommand) return runEntryPoint(EntryPoint::Unregister);
    } catch (const UsageError& e) {
        std::cerr << "ravelin: " << e.what() << '\n';
        return kUsage;
    } catch (const platform::Error& e) {
        std::cerr << host::formatError(e) << '\n';
        return kFailed;
    }
    return kUsage;
}

}  // namespace
}  // namespace ravelin::cli

int main(int argc, char** argv) {
    return ravelin::cli::run(argc, argv);
}
