// The skiffline command: receives or sends one file with the transfer controls.
#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <filesystem>
#include <iostream>

#include "platform/component/Error.h"
#include "platform/text/CodePage.h"
#include "platform/text/Unicode.h"
#include "tools/common/ExitStatus.h"
#include "tools/common/Literal.h"
#include "tools/skiffline/TransferRun.h"
#include "transfer/FileIN.h"
#include "transfer/FileOUT.h"
#include "transfer/Transfer.h"

namespace {

using platform::text::fromUtf8;
using skiffline::cli::printable;
using skiffline::cli::TransferRun;

struct ReceiveOptions {
    int port = 0;
    std::string bind;
    std::string folder;
    bool events = false;
};

struct SendOptions {
    int packetSize = 8192;
    std::string host;
    int port = 0;
    std::string localFile;
    std::string remoteFile;
    bool events = false;
};

// "N : description", as the controls report failures.
std::string describe(const platform::Error& e) {
    return std::to_string(e.number()) + " : " + printable(e.description());
}

int receive(const ReceiveOptions& options) {
    skiffline::FileIN in;
    TransferRun run(TransferRun::Side::Receiving, options.events);
    run.watch(in);
    in.Connected.connect([&] {
        run.note("receiving " + tools::formatText(in.LocalFile().toText()) + " (" +
                 printable(in.FileSize().toText()) + " bytes) from " +
                 printable(in.RemoteIP().toText()));
    });
    in.FileComplete.connect(
        [&] { run.note("received " + tools::formatText(in.LocalFile().toText())); });
    in.setLocalFolder(fromUtf8(options.folder));
    in.setLocalIP(fromUtf8(options.bind));
    in.setLocalPort(options.port);
    try {
        in.Listen();
    } catch (const platform::Error& e) {
        run.note("cannot listen: " + describe(e));
        return tools::kExitTransferFailed;
    }
    std::cout << "listening on " << in.LocalPort() << std::endl;
    return run.exec();
}

int send(const SendOptions& options) {
    const std::u16string remote = fromUtf8(
        options.remoteFile.empty() ? std::filesystem::path(options.localFile).filename().string()
                                   : options.remoteFile);
    if (!platform::text::fitsAnsi(remote)) {
        std::cerr << "skiffline: the remote name " << tools::formatText(remote)
                  << " has characters the transfer cannot carry\n";
        return tools::kExitUsage;
    }
    skiffline::FileOUT out;
    TransferRun run(TransferRun::Side::Sending, options.events);
    run.watch(out);
    out.setLocalFile(fromUtf8(options.localFile));
    out.setRemoteFile(remote);
    out.setRemoteIP(fromUtf8(options.host));
    out.setRemotePort(options.port);
    out.setPacketSize(static_cast<std::int16_t>(options.packetSize));
    try {
        out.Connect();
    } catch (const platform::Error& e) {
        run.finish(tools::kExitTransferFailed, "cannot connect: " + describe(e));
    }
    return run.exec();
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App cli{"Moves one file over one TCP connection: one side receives, the other sends.",
                 "skiffline"};
    cli.set_version_flag("--version", std::string("skiffline ") + SKIFFLINE_VERSION);
    cli.require_subcommand(1);
    cli.footer(
        "Exit status: 0 when the file was transferred; 1 when the transfer was cancelled or the\n"
        "receiver refused it; 2 for a usage error, a socket error or any other failure.\n"
        "A progress line (bytes done of the total, percentage, rate, time left) is shown on\n"
        "standard error when it is a terminal.");

    ReceiveOptions in;
    auto* receive =
        cli.add_subcommand("receive", "Listen, print \"listening on PORT\", then receive one file");
    receive
        ->add_option("--port", in.port, "Port to listen on; 0 lets the system choose (default 0)")
        ->check(CLI::Range(0, 65535));
    receive->add_option("--bind", in.bind, "Address to listen on (default: every interface)");
    receive
        ->add_option("--dir", in.folder,
                     "Folder the file is stored in (default: the current folder); "
                     "the sender's name must stay beneath it")
        ->check(CLI::ExistingDirectory);
    receive->add_flag("--events", in.events, "Print every event of the control on standard output");

    SendOptions out;
    auto* send = cli.add_subcommand("send", "Connect to a receiver and send one file");
    send->add_option("--packet-size", out.packetSize,
                     "Length of one data message in bytes, 5 to 32767 (default 8192)")
        ->check(CLI::Range(5, 32767));
    send->add_flag("--events", out.events, "Print every event of the control on standard output");
    send->add_option("HOST", out.host, "Receiver's host name or address")->required();
    send->add_option("PORT", out.port, "Receiver's port")->required()->check(CLI::Range(1, 65535));
    send->add_option("LOCALFILE", out.localFile, "File to send")->required();
    send->add_option(
        "REMOTEFILE", out.remoteFile,
        "Name the receiver stores it under (default: LOCALFILE's own name without its folders)");

    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return cli.exit(e) == 0 ? tools::kExitSucceeded : tools::kExitUsage;
    }

    QCoreApplication app(argc, argv);
    return receive->parsed() ? ::receive(in) : ::send(out);
}
