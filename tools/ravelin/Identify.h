#pragma once

#include <string>
#include <vector>

#include "tools/ravelin/KeyInput.h"

namespace ravelin::cli {

struct IdentifyRequest {
    KeyOptions key;
    std::string file;
};

// `ravelin identify [KEY OPTION] FILE`: decrypts FILE in memory under every class of the
// library and prints, one a line, the identifiers of those under which it decrypts to a
// well-formed result, most likely first. A class counts when its format refused garbage and
// accepted FILE; a class whose format accepts anything counts only when what it gives back is
// text. Writes no file. Exit status 0 when some class was found, 1 when none was.
int runIdentify(const IdentifyRequest& request);

// The classes whose format cannot tell a right key from a wrong one, found by asking each to
// decrypt garbage; for the help.
std::vector<std::string> classesThatCannotTell();

}  // namespace ravelin::cli
