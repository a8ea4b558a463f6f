#include "tools/skiffline/Batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <numeric>
#include <set>

#include "platform/text/Unicode.h"
#include "skiffline/Controls.h"
#include "tools/common/ExitStatus.h"
#include "tools/common/Literal.h"
#include "tools/skiffline/SendCommand.h"
#include "tools/skiffline/TransferRun.h"

namespace skiffline::cli {
namespace {

namespace fs = std::filesystem;

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

// Gathers the files of the paths into the list, in order.
class Walk final {
public:
    explicit Walk(BatchList& list) : list_(list) {}

    void given(const std::string& path) {
        struct stat st {};
        const std::string shownPath = tools::shownName(path);
        if (::stat(path.c_str(), &st) != 0) {
            return list_.problems.push_back(shownPath +
                                            (errno == ENOENT || errno == ENOTDIR
                                                 ? ": no such file"
                                                 : ": " + std::string(std::strerror(errno))));
        }
        if (S_ISDIR(st.st_mode)) return folder(path);
        if (!S_ISREG(st.st_mode))
            return list_.problems.push_back(shownPath + ": not a regular file");
        // A file named on the command line goes under its own name, as one file alone does.
        add(path, fs::path(path).filename().string(), static_cast<std::uint64_t>(st.st_size));
    }

private:
    struct Found {
        std::string relative;  // with '/' between folders
        fs::path path;
        std::uint64_t size;
    };

    void folder(const fs::path& root) {
        std::vector<Found> found;
        gather(root, "", found);
        // Byte-wise: the order does not depend on the locale or on the order the folder lists.
        std::sort(found.begin(), found.end(),
                  [](const Found& a, const Found& b) { return a.relative < b.relative; });
        for (const Found& f : found) add(f.path.string(), f.relative, f.size);
    }

    void gather(const fs::path& root, const std::string& relative, std::vector<Found>& found) {
        std::error_code ec;
        const fs::path here = relative.empty() ? root : root / relative;
        fs::directory_iterator it(here, ec);
        if (ec)
            return fail(tools::shownName(here.string()),
                        "a folder that cannot be read: " + ec.message());
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();
            const std::string inner = relative.empty() ? name : relative + "/" + name;
            const fs::file_status status = it->symlink_status(ec);
            if (ec) {
                fail(tools::shownName(inner), ec.message());
            } else if (fs::is_symlink(status)) {
                skip(tools::shownName(inner), "a symbolic link");
            } else if (fs::is_directory(status)) {
                gather(root, inner, found);
            } else if (fs::is_regular_file(status)) {
                found.push_back({inner, it->path(), it->file_size(ec)});
            } else {
                skip(tools::shownName(inner), "a special file");
            }
        }
        if (ec)
            fail(tools::shownName(here.string()), "a folder that cannot be read: " + ec.message());
    }

    void add(const std::string& path, const std::string& name, std::uint64_t size) {
        const std::u16string remote = platform::text::fromUtf8(name);
        if (const auto problem = remoteNameProblem(remote))
            return fail(tools::shownName(name), *problem);
        if (!names_.insert(remote).second)
            return fail(tools::shownName(path),
                        "the name " + tools::shownName(name) + " is taken by an earlier file");
        list_.files.push_back({path, remote, size});
    }

    void skip(std::string name, std::string why) {
        list_.skipped.push_back({std::move(name), std::move(why), false});
    }
    void fail(std::string name, std::string why) {
        list_.skipped.push_back({std::move(name), std::move(why), true});
    }

    BatchList& list_;
    std::set<std::u16string> names_;
};

}  // namespace

bool isOneFileForm(const std::vector<std::string>& paths, bool batchAsked) {
    if (batchAsked || paths.empty() || paths.size() > 2) return false;
    return !isFolder(paths.front());
}

BatchList collectBatch(const std::vector<std::string>& paths) {
    BatchList list;
    Walk walk(list);
    for (const std::string& path : paths) walk.given(path);
    return list;
}

int sendBatch(const SendOptions& options) {
    using Outcome = BatchTally::Outcome;
    const BatchList list = collectBatch(options.paths);
    for (const std::string& problem : list.problems)
        std::cerr << "skiffline: " << problem << std::endl;
    if (!list.problems.empty()) return tools::kExitUsage;
    BatchTally tally;
    for (const auto& skipped : list.skipped) {
        std::cerr << "skiffline: " << (skipped.failed ? "cannot send " : "skipped ") << skipped.name
                  << ": " << skipped.why << std::endl;
        tally.add(skipped.failed ? Outcome::Failed : Outcome::Skipped, skipped.name);
    }
    if (list.files.empty()) {
        std::cerr << "skiffline: nothing to send: no regular file among the paths" << std::endl;
        return tools::kExitUsage;
    }
    if (list.files.size() > _FileOUT::kMaxBatchFiles) {
        std::cerr << "skiffline: " << list.files.size() << " files are more than one batch holds ("
                  << _FileOUT::kMaxBatchFiles << "); send them in parts" << std::endl;
        return tools::kExitUsage;
    }
    const auto count = static_cast<std::uint32_t>(list.files.size());
    TransferRun run(options.events, options.reportLog);
    run.progress().setTotal(
        std::accumulate(list.files.begin(), list.files.end(), std::uint64_t{0},
                        [](std::uint64_t sum, const BatchFile& f) { return sum + f.size; }));
    std::uint64_t done = 0, arrived = 0;
    bool receiverGone = false;
    bool plainSaid = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const BatchFile& file = list.files[i];
        const std::string name = tools::shownName(platform::text::toUtf8(file.remoteName));
        if (receiverGone || run.interrupted()) {
            tally.add(Outcome::Failed, name);
            continue;
        }
        run.progress().setLabel(std::to_string(i) + "/" + std::to_string(count) + " files");
        run.reopen();
        const SentFile sent = sendOne(options, file.localPath, file.remoteName, file.size, run,
                                      {i + 1, count, done, plainSaid});
        if (sent.connected) tally.carried(sent.encrypted, name);
        plainSaid = plainSaid || (sent.connected && !sent.encrypted);
        done += file.size;
        run.progress().update(done);
        tally.add(sent.status == tools::kExitSucceeded            ? Outcome::Arrived
                  : sent.status == tools::kExitCancelledOrRefused ? Outcome::Refused
                                                                  : Outcome::Failed,
                  name);
        if (sent.status == tools::kExitSucceeded) arrived += file.size;
        receiverGone = sent.receiverGone;
    }
    run.progress().update(arrived);  // what the summary counts
    run.progress().clear();
    const std::string target = " to " + tools::shownName(options.host) + " port " +
                               std::to_string(options.port) + ": " + run.progress().summary();
    for (const std::string& line : tally.summary("sent", target))
        std::cerr << "skiffline: " << line << std::endl;
    return run.interrupted() ? run.status() : tally.exitStatus();
}

void BatchTally::add(Outcome outcome, std::string name) {
    names_[index(outcome)].push_back(std::move(name));
}

void BatchTally::carried(bool encrypted, std::string name) {
    if (encrypted) {
        ++encrypted_;
    } else {
        plain_.push_back(std::move(name));
    }
}

int BatchTally::exitStatus() const {
    if (count(Outcome::Failed) > 0) return tools::kExitTransferFailed;
    if (count(Outcome::Refused) > 0) return tools::kExitCancelledOrRefused;
    return tools::kExitSucceeded;
}

std::size_t BatchTally::transfers() const {
    return count(Outcome::Arrived) + count(Outcome::Refused) + count(Outcome::Failed);
}

std::vector<std::string> BatchTally::summary(const std::string& verb,
                                             const std::string& detail) const {
    const std::size_t all = transfers();
    std::vector<std::string> lines{verb + " " + std::to_string(count(Outcome::Arrived)) + " of " +
                                   std::to_string(all) + (all == 1 ? " file" : " files") + detail +
                                   (!plain_.empty() && encrypted_ == 0 ? "; not encrypted" : "")};
    constexpr struct {
        Outcome outcome;
        const char* word;
    } kShown[] = {
        {Outcome::Skipped, "skipped"}, {Outcome::Refused, "refused"}, {Outcome::Failed, "failed"}};
    for (const auto& shown : kShown) {
        const auto& names = names_[index(shown.outcome)];
        if (!names.empty())
            lines.push_back(std::string(shown.word) + " " + std::to_string(names.size()) + ": " +
                            joined(names));
    }
    if (!plain_.empty() && encrypted_ > 0)
        lines.push_back("not encrypted " + std::to_string(plain_.size()) + ": " + joined(plain_));
    return lines;
}

bool ReceiveSession::single(BatchPosition position) const {
    return !keepListening_ && tally_.transfers() == 0 && count_ == 0 && position.count <= 1;
}

bool ReceiveSession::ended(int status, const std::string& name, BatchPosition position,
                           const std::u16string& peer, std::string& note) {
    using Outcome = BatchTally::Outcome;
    tally_.add(status == tools::kExitSucceeded            ? Outcome::Arrived
               : status == tools::kExitCancelledOrRefused ? Outcome::Refused
                                                          : Outcome::Failed,
               name);
    if (count_ == 0 && position.count > 1 && !position.last()) {
        // The first file of a batch that we hear of: the rest must follow it.
        count_ = position.count;
        peer_ = peer;
        lastIndex_ = position.index;
        taken_ = 1;
        return true;
    }
    if (count_ != 0) {
        ++taken_;
        // A connection that stated nothing (it broke before its announcement) still counts.
        if (position.count != 0) {
            if (position.count != count_ || position.index <= lastIndex_) {
                note = "the sender's batch went out of order (file " +
                       std::to_string(position.index) + " of " + std::to_string(position.count) +
                       " after file " + std::to_string(lastIndex_) + " of " +
                       std::to_string(count_) + "); its batch ends here";
                endBatch();
                return keepListening_;
            }
            lastIndex_ = position.index;
        }
        if (position.last() && position.count != 0) {
            endBatch();
        } else if (taken_ >= count_) {
            endBatch();
        } else {
            return true;
        }
    }
    return keepListening_;
}

void ReceiveSession::senderGone() {
    if (count_ == 0) return;
    const std::uint32_t missing = count_ - std::min(count_, lastIndex_);
    if (missing > 0)
        tally_.add(BatchTally::Outcome::Failed, std::to_string(missing) +
                                                    (missing == 1 ? " file" : " files") +
                                                    " of the batch that never came");
    endBatch();
}

void ReceiveSession::endBatch() {
    count_ = lastIndex_ = taken_ = 0;
    peer_.reset();
}

std::string ReceiveSession::expected() const {
    if (count_ == 0) return {};
    return "file " + std::to_string(lastIndex_ + 1) + " of " + std::to_string(count_);
}

std::vector<std::string> ReceiveSession::summary() const {
    return tally_.summary("received", "");
}

}  // namespace skiffline::cli
