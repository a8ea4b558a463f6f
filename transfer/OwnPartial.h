#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A receiver goes on with a broken transfer only in a partial file that it created itself: one
// that carries its mark, an extended attribute naming the file's inode and the name it was
// created for. A user's file of the same name ("report.pdf.part", saved by hand, copied, linked)
// has no such mark, or one of another inode, and is never taken for one; on a file system
// without extended attributes no partial file is marked, and none is resumed. A transfer under way
// holds a lock on its partial file (flock), so that another receiver on the same folder neither
// goes on with it nor removes it.
namespace skiffline {

// A partial file of ours as a search found it; it is used or removed only while it is still so.
struct OwnPartial {
    std::string leaf;  // its name in the folder
    std::uint64_t device = 0, inode = 0;
    std::uint64_t length = 0;
    std::int64_t modifiedNs = 0;  // its last change, in nanoseconds since the epoch
};

// Marks fd, a partial file just created as leaf's, as the receiver's own, and locks it for the
// transfer. Where the file system keeps no extended attributes the file stays unmarked, which
// only means that it is not resumed.
void markOwnPartial(int fd, std::string_view leaf) noexcept;
// Takes the mark off a partial file about to become the finished file.
void unmarkOwnPartial(int fd) noexcept;

// The receiver's own partial files for leaf in folder, the most recently written first: those of
// the names partName(0), partName(1) ... up to the first that is free or partName(most), each a
// regular file with one link, of the process's user, carrying the mark for its inode and leaf,
// and not locked by a transfer under way.
std::vector<OwnPartial> findOwnPartials(int folder, std::string_view leaf,
                                        const std::function<std::string(int)>& partName, int most);
// Opens a partial file found for reading and writing, when it is still the one found and
// still ours, and locks it: the descriptor, or -1.
int openOwnPartial(int folder, const OwnPartial& partial, std::string_view leaf) noexcept;
// Removes a partial file found, when it is still the one found and unchanged since: the file of
// a transfer under way (another receiver's, say) is left alone.
void removeOwnPartial(int folder, const OwnPartial& partial) noexcept;

}  // namespace skiffline
