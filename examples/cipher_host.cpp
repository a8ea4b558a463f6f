// A host of the cipher classes: creates Blowfish by its identifier, encrypts and decrypts a
// buffer while watching Progress through the class's C++ interface, calls another class late
// bound, by member name, and handles the library's errors.
//
//     cipher_host [KEY]     (default: "example key")
#include <ravelin/Ravelin.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

void printError(const platform::Error& e) {
    std::cout << "error " << e.number() << " \"" << platform::utf8(e.description()) << "\" from "
              << platform::utf8(e.source()) << '\n';
    if (!e.hint().empty()) std::cout << "  " << platform::utf8(e.hint()) << '\n';
}

}  // namespace

int main(int argc, char** argv) {
    const std::string keyText = argc > 1 ? argv[1] : "example key";
    // Without this, the classes must be registered first (`ravelin register`).
    ravelin::useInstalledLibrary();
    try {
        const platform::ObjectRef object = platform::createObject("Ravelin.clsBlowfish");
        auto* cipher = platform::queryInterface<ravelin::_clsBlowfish>(object);
        int lastPercent = -1;
        cipher->Progress.connect([&](std::int32_t& percent) { lastPercent = percent; });

        const std::u16string key = ravelin::keyFromUtf8(keyText);
        const ravelin::ByteArray plain(100000, 0x5A);
        ravelin::ByteArray buffer = plain;
        cipher->EncryptByte(buffer, key);
        std::cout << "encrypted " << plain.size() << " bytes into " << buffer.size()
                  << " (progress reached " << lastPercent << ")\n";
        cipher->DecryptByte(buffer, key);
        std::cout << (buffer == plain ? "decrypted: the same bytes\n" : "decrypted: DIFFERENT\n");
        if (buffer != plain) return 1;

        // A wrong key: the framed classes notice it from the size descriptor.
        cipher->EncryptByte(buffer, key);
        try {
            cipher->DecryptByte(buffer, ravelin::keyFromUtf8("not the key"));
            std::cout << "a wrong key went unnoticed\n";
        } catch (const platform::Error& e) {
            printError(e);
        }

        // Late bound, as a scripting host calls any class: by member name, with variants.
        const platform::ObjectRef rc4 = platform::createObject("Ravelin.clsRC4");
        std::vector<platform::Variant> args{platform::Variant(u"Plaintext"),
                                            platform::Variant(u"Key")};
        const platform::Variant sealed =
            rc4->invoke("EncryptString", platform::MemberKind::Method, args);
        std::cout << "RC4 of \"Plaintext\" under \"Key\" is " << sealed.toText().size()
                  << " characters\n";
    } catch (const platform::Error& e) {
        printError(e);
        return 1;
    }

    // A class nobody serves: error 429, with a hint that says what to do.
    try {
        platform::createObject("Ravelin.clsNothing");
    } catch (const platform::Error& e) {
        printError(e);
    }
    return 0;
}
