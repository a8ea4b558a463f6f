#include <gtest/gtest.h>

#include "brevant/EnvironmentRule.h"

namespace brevant::environment {
namespace {

struct Shown {
    const char* entry;
    const char* line;
};

// Secrets live under every kind of name; only the names known to be harmless show a value, and
// their values lose the credentials they carry.
TEST(EnvironmentRuleTest, OnlyHarmlessNamesShowTheirValues) {
    const Shown kCases[] = {
        // Names that no list of suspicious words catches.
        {"MYSQL_PWD=hunter2", "MYSQL_PWD=********"},
        {"DATABASE_URL=postgres://app:pw@db/x", "DATABASE_URL=********"},
        {"HTTPS_PROXY=http://u:pw@proxy:3128", "HTTPS_PROXY=********"},
        {"GITHUB_PAT=ghp_123", "GITHUB_PAT=********"},
        {"SENTRY_DSN=https://pw@sentry.example/1", "SENTRY_DSN=********"},
        {"JWT=eyJhbGciOi", "JWT=********"},
        {"OPTS=--password=pw", "OPTS=********"},
        {"BEARER=abc", "BEARER=********"},
        {"CREDS=abc", "CREDS=********"},
        {"PRIVATE_PEM=-----BEGIN", "PRIVATE_PEM=********"},
        // Names alike in letters only: the rule is by whole name.
        {"path=/tmp", "path=********"},
        {"PATHS=/tmp", "PATHS=********"},
        {"XDG_SESSION_COOKIE=abc", "XDG_SESSION_COOKIE=********"},
        {"LANGUAGE_SECRET=x", "LANGUAGE_SECRET=********"},
        // Names of the harmless families that are no locale category or base directory.
        {"LC_PASSWORD=hunter2", "LC_PASSWORD=********"},
        {"LC_TOKEN=abc", "LC_TOKEN=********"},
        {"XDG_SECRET_HOME=hunter2", "XDG_SECRET_HOME=********"},
        {"XDG_VAULT_DIR=/x", "XDG_VAULT_DIR=********"},
        {"XDG_KEYS_DIRS=/x", "XDG_KEYS_DIRS=********"},
        // The harmless ones.
        {"PATH=/usr/local/bin:/usr/bin", "PATH=/usr/local/bin:/usr/bin"},
        {"HOME=/home/ann", "HOME=/home/ann"},
        {"LANG=de_DE.UTF-8", "LANG=de_DE.UTF-8"},
        {"LANGUAGE=de:en", "LANGUAGE=de:en"},
        {"LC_ALL=C.UTF-8", "LC_ALL=C.UTF-8"},
        {"LC_CTYPE=en_US.UTF-8", "LC_CTYPE=en_US.UTF-8"},
        {"LC_TIME=en_GB.UTF-8", "LC_TIME=en_GB.UTF-8"},
        {"LC_IDENTIFICATION=sv_SE", "LC_IDENTIFICATION=sv_SE"},
        {"XDG_STATE_HOME=/home/ann/.local/state", "XDG_STATE_HOME=/home/ann/.local/state"},
        {"XDG_CACHE_HOME=/home/ann/.cache", "XDG_CACHE_HOME=/home/ann/.cache"},
        {"XDG_CONFIG_DIRS=/etc/xdg", "XDG_CONFIG_DIRS=/etc/xdg"},
        {"PAGER=less -R", "PAGER=less -R"},
        {"SHELL=/bin/bash", "SHELL=/bin/bash"},
        {"TERM=xterm-256color", "TERM=xterm-256color"},
        {"USER=ann", "USER=ann"},
        {"DISPLAY=:0", "DISPLAY=:0"},
        {"XDG_CONFIG_HOME=/home/ann/.config", "XDG_CONFIG_HOME=/home/ann/.config"},
        {"XDG_RUNTIME_DIR=/run/user/1000", "XDG_RUNTIME_DIR=/run/user/1000"},
        {"XDG_DATA_DIRS=/usr/share", "XDG_DATA_DIRS=/usr/share"},
        // Empty values and entries without '='.
        {"HOME=", "HOME="},
        {"TOKEN=", "TOKEN=********"},
        {"ODD", "ODD=********"},
    };
    for (const auto& c : kCases) EXPECT_EQ(shownEntry(c.entry), c.line) << c.entry;
}

// A harmless name may still carry a credential; each form of one is masked.
TEST(EnvironmentRuleTest, CredentialsInHarmlessValuesAreMasked) {
    const Shown kCases[] = {
        {"scheme://user:pass@host/x", "scheme://user:********@host/x"},
        {"http://u:p@ss@proxy:3128", "http://u:********@proxy:3128"},
        {"https://token@host", "https://********@host"},
        {"a:https://u:pw@h1/x:ftp://v:pw2@h2", "a:https://u:********@h1/x:ftp://v:********@h2"},
        {"x://bbb y://u:pw@h", "x://bbb y://u:********@h"},
        {"http://host:8080/a@b", "http://host:8080/a@b"},
        {"http://:@h", "http://:@h"},
        {"--password=pw -v", "--password=******** -v"},
        {"-Dstore.password=pw", "-Dstore.password=********"},
        {"--api-token tk --verbose", "--api-token ******** --verbose"},
        {"--auth --verbose", "--auth --verbose"},
        {"--user=ann --pass=x", "--user=ann --pass=********"},
        {"-psecret -u ann", "-p******** -u ann"},
        {"less -p pass", "less -p ********"},
        {"-p", "-p"},
        {"--password=", "--password="},
        {"/usr/bin:/bin", "/usr/bin:/bin"},
    };
    for (const auto& c : kCases) EXPECT_EQ(withCredentialsMasked(c.entry), c.line) << c.entry;
    EXPECT_EQ(shownEntry("PATH=/opt/https://u:pw@h/bin"), "PATH=/opt/https://u:********@h/bin");
    EXPECT_EQ(shownEntry("PAGER=less -p pass"), "PAGER=less -p ********");
    EXPECT_EQ(shownEntry("TERM=xterm ghp_token"), "TERM=xterm ********");
}

// A word that reads as a token is masked wherever it stands: after a prefix that services give
// their tokens, or long and as varied as a generated secret. The names people make, however long,
// stay.
TEST(EnvironmentRuleTest, TokensAndGeneratedSecretsAreMasked) {
    const Shown kCases[] = {
        {"xterm ghp_16C7e42F292c6912E7710c838347Ae178B4a", "xterm ********"},
        {"github_pat_11ABCDEFG0123456789_abcdefghijkl", "********"},
        {"glpat-xxxxxxxxxxxxxxxxxxxx", "********"},
        {"xoxb-123456789012-1234567890123-AbCdEfGhIjKl", "********"},
        {"AKIAIOSFODNN7EXAMPLE", "********"},
        {"sk-proj-abc123", "********"},
        {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig", "********"},
        {"/usr/bin:ghp_abc:/bin", "/usr/bin:********:/bin"},
        {"vim --cmd 'let k=\"npm_abcd\"'", "vim --cmd 'let k=\"********\"'"},
        // Generated: hexadecimal, base64, mixed case and digits.
        {"less 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b", "less ********"},
        {"Zm9vYmFyYmF6cXV4MTIzNDU2Nzg5", "********"},
        {"x 3q2+7w8xZ0dK1mN4pQ9rS6tU y", "x ******** y"},
        {"Ax7Ck2Pq9Lm3Zr8Wt5Vb", "********"},
        // Made by people.
        {"/usr/lib/jvm/java-17-openjdk-amd64/bin", "/usr/lib/jvm/java-17-openjdk-amd64/bin"},
        {"java-17-openjdk-amd64", "java-17-openjdk-amd64"},
        {"linux-image-6.1.0-13-amd64", "linux-image-6.1.0-13-amd64"},
        {"build-RelWithDebInfo-x86_64-gcc12", "build-RelWithDebInfo-x86_64-gcc12"},
        {"org.freedesktop.Notifications2", "org.freedesktop.Notifications2"},
        {"ip-172-31-16-42.eu-west-1.compute.internal",
         "ip-172-31-16-42.eu-west-1.compute.internal"},
        {"xterm-256color", "xterm-256color"},
        {"sk_SK.UTF-8", "sk_SK.UTF-8"},
        {"Xvfb-run-20240101-120000", "Xvfb-run-20240101-120000"},
        {"~/.local/share/a8f5f167f44f4964e6c998dee8", "~/.local/share/a8f5f167f44f4964e6c998dee8"},
    };
    for (const auto& c : kCases) EXPECT_EQ(withCredentialsMasked(c.entry), c.line) << c.entry;
}

}  // namespace
}  // namespace brevant::environment
