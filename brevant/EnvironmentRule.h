#pragma once

#include <string>
#include <string_view>

// What the report's environment section shows. Secrets hide under every kind of name (MYSQL_PWD,
// DATABASE_URL, GITHUB_PAT, JWT, ...), so no list of suspicious names can be complete; the
// section lists every variable by name and shows the value only of variables known to be
// harmless, and even those with any credentials they carry masked.
namespace brevant::environment {

// What stands in place of a value or a credential that is not shown.
inline constexpr std::string_view kHidden = "********";

// True for the names whose values say where and how the program runs rather than who may do
// what: PATH, HOME, SHELL, TERM, USER, DISPLAY, LANG and the locale categories (LC_ALL,
// LC_CTYPE, ...), the XDG base directories, and the like. Whole names only.
bool isHarmless(std::string_view name);

// The value with the credentials it carries replaced by kHidden: the password of a
// scheme://user:password@host address (the whole user part when it has no password, since
// that is then usually a token), the value of an option whose name speaks of a password, token,
// secret, key or authentication (--password=..., --token ...), the value of -p (-psecret,
// -p secret), and every word that reads as a token: one that starts with a prefix services give
// their tokens (ghp_, glpat-, xoxb-, AKIA, sk-, ...), or a long word of letters and digits as
// varied as a generated secret.
std::string withCredentialsMasked(std::string_view value);

// The line the report shows for one NAME=value entry of the environment (without indentation):
// NAME=value for a harmless name with its credentials masked, NAME=******** for any other.
std::string shownEntry(std::string_view entry);

}  // namespace brevant::environment
