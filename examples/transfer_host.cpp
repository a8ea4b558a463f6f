// A host of the transfer controls: a FileIN listening on the loopback and a FileOUT sending it
// one file, both created by identifier and driven by their events on a Qt event loop. The two
// speak TLS: the sender takes only the key the receiver shows here, and neither takes a peer
// that cannot encrypt.
//
//     transfer_host SOURCE_FILE DEST_FOLDER
#include <skiffline/Skiffline.h>

#include <QCoreApplication>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

std::string contentOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: transfer_host SOURCE_FILE DEST_FOLDER\n";
        return 2;
    }
    const std::filesystem::path source = std::filesystem::absolute(argv[1]);
    const std::filesystem::path folder = std::filesystem::absolute(argv[2]);
    QCoreApplication app(argc, argv);
    skiffline::useInstalledLibrary();
    try {
        const platform::ObjectRef inObject = platform::createObject("Skiffline.FileIN");
        const platform::ObjectRef outObject = platform::createObject("Skiffline.FileOUT");
        auto* receiver = platform::queryInterface<skiffline::_FileIN>(inObject);
        auto* sender = platform::queryInterface<skiffline::_FileOUT>(outObject);

        int finished = 0;
        const auto oneDone = [&] {
            if (++finished == 2) app.exit(0);
        };
        const auto failed = [&](std::u16string& description) {
            std::cout << "socket error: " << platform::utf8(description) << '\n';
            app.exit(1);
        };
        receiver->FileComplete.connect(oneDone);
        receiver->SockError.connect(failed);
        sender->FileComplete.connect(oneDone);
        sender->SockError.connect(failed);
        sender->Transfered.connect([](std::int32_t& percent, std::u16string& text) {
            std::cout << "sent " << percent << "% (" << platform::utf8(text) << ")\n";
        });

        receiver->setLocalFolder(platform::utf16(folder.string()));
        receiver->setLocalIP(u"127.0.0.1");
        receiver->setLocalPort(0);  // any free port; LocalPort says which
        receiver->setRequireEncryption(true);
        receiver->Listen();  // reads (or makes) the receiver's key
        std::cout << "receiver's key: " << platform::utf8(receiver->fingerprint()) << '\n';

        // The receiver's key as its user would pass it on; a receiver with another key is
        // refused before anything of the file is sent.
        sender->setExpectedReceiver(receiver->fingerprint());
        sender->setRequireEncryption(true);
        sender->setLocalFile(platform::utf16(source.string()));
        sender->setRemoteFile(platform::utf16(source.filename().string()));
        sender->setRemoteIP(u"127.0.0.1");
        sender->setRemotePort(receiver->LocalPort());
        sender->setPacketSize(8192);
        sender->Connect();

        // A host decides how long it waits; this one gives up after half a minute.
        QTimer::singleShot(30000, &app, [&] {
            std::cout << "no transfer within 30 s\n";
            app.exit(1);
        });
        if (QCoreApplication::exec() != 0) return 1;
        std::cout << (sender->encrypted() && receiver->encrypted() ? "encrypted" : "NOT ENCRYPTED")
                  << "; the sender's key as the receiver saw it: "
                  << platform::utf8(receiver->peerFingerprint()) << '\n';
    } catch (const platform::Error& e) {
        std::cout << "error " << e.number() << " \"" << platform::utf8(e.description()) << "\"\n";
        if (!e.hint().empty()) std::cout << "  " << platform::utf8(e.hint()) << '\n';
        return 1;
    }
    const bool same = contentOf(folder / source.filename()) == contentOf(source);
    std::cout << (same ? "received: the same bytes\n" : "received: DIFFERENT\n");
    return same ? 0 : 1;
}
