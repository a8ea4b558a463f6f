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
        // The harmless ones, families included.
        {"PATH=/usr/local/bin:/usr/bin", "PATH=/usr/local/bin:/usr/bin"},
        {"HOME=/home/ann", "HOME=/home/ann"},
        {"LANG=de_DE.UTF-8", "LANG=de_DE.UTF-8"},
        {"LC_TIME=en_GB.UTF-8", "LC_TIME=en_GB.UTF-8"},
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
        {"-p", "-p"},
        {"--password=", "--password="},
        {"/usr/bin:/bin", "/usr/bin:/bin"},
    };
    for (const auto& c : kCases) EXPECT_EQ(withCredentialsMasked(c.entry), c.line) << c.entry;
    EXPECT_EQ(shownEntry("PATH=/opt/https://u:pw@h/bin"), "PATH=/opt/https://u:********@h/bin");
}

}  // namespace
}  // namespace brevant::environment
