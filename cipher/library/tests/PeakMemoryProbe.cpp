// Encrypts SOURCE into DEST and decrypts DEST into DEST.back with one class's file operations,
// then prints the process's peak resident memory (VmHWM, in kB): a process of its own, so that
// nothing else of a test run counts toward it.
//   file_road_peak_memory blowfish|rijndael SOURCE DEST
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "cipher/block64/clsBlowfish.h"
#include "cipher/wide/clsRijndael.h"
#include "platform/text/Unicode.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string kind = argv[1];
    const std::u16string source = platform::text::fromUtf8(argv[2]);
    const std::u16string dest = platform::text::fromUtf8(argv[3]);
    const std::u16string back = dest + u".back";
    try {
        if (kind == "blowfish") {
            ravelin::clsBlowfish blowfish;
            blowfish.EncryptFile(source, dest, u"peak memory");
            blowfish.DecryptFile(dest, back, u"peak memory");
        } else if (kind == "rijndael") {
            ravelin::clsRijndael rijndael;
            if (!rijndael.EncryptFile(source, dest, true, u"peak memory") ||
                !rijndael.DecryptFile(dest, back, true, u"peak memory")) {
                std::cerr << "the Rijndael file operations failed\n";
                return 1;
            }
        } else {
            return 2;
        }
    } catch (const std::exception& error) {
        // Said here, since the test sees only the exit status (a full disk, say).
        std::cerr << kind << ": " << error.what() << '\n';
        return 1;
    }
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) std::cout << std::stol(line.substr(6)) << '\n';
    }
    return 0;
}
