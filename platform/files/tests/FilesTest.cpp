/*
 * Checks whole-file reads, positioned transfers, path tests and file replacement against real
 * files in a scratch folder. Most replacement tests look at two things afterwards: the
 * destination's content or mode, and the folder's listing, where a forgotten temporary would show
 * up as an extra name. Some tests change state that belongs to the whole process (the umask, the
 * file size limit, a signal's handling, the switch for unnamed temporaries) and put it back,
 * because later tests in the same process would inherit it. The signal test does its work in a
 * forked child for the same reason.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/component/Error.h"
#include "platform/files/Files.h"
#include "platform/testing/DestinationKinds.h"
#include "platform/testing/RaisesError.h"
#include "platform/testing/ScratchFolder.h"
#include "platform/text/Unicode.h"

namespace platform::files {
namespace {

using platform::testing::RaisesError;

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so the folder holds just what that test made and
// entries() can be compared with exact lists.
class FilesTest : public ::testing::Test {
protected:
    // The stream is a temporary object, destroyed at the end of its statement, so the content is
    // flushed and the file closed before the path is returned.
    fs::path write(const std::string& name, const std::string& content) const {
        const auto path = folder_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // Built from a range, not from a C string, so zero bytes in the file survive into the
    // comparison.
    static std::string contentOf(const fs::path& path) {
        const Bytes b = readWholeFile(path);
        return std::string(b.begin(), b.end());
    }
    // Sorted, since a directory iterator gives names in no particular order. Names starting with a
    // dot are included, so a hidden temporary is seen too.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder_)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    platform::testing::ScratchFolder scratch_;
    // A reference into scratch_, which therefore has to be declared, and so constructed, before
    // it.
    const fs::path& folder_ = scratch_.folder();
};

TEST_F(FilesTest, ReadsWholeFiles) {
    EXPECT_TRUE(readWholeFile(write("empty", "")).empty());
    // The explicit length 4 keeps the zero byte and what follows it; a plain literal would end at
    // "a".
    EXPECT_EQ(contentOf(write("small", std::string("a\0b\n", 4))), std::string("a\0b\n", 4));
    std::string big(200000, '\0');
    // The pattern repeats only after 256 bytes, as 31 is odd (byte 1 is 31, byte 9 is 279 - 256 =
    // 23), so a block lost or moved by another distance changes the content.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
    const Bytes read = readWholeFile(write("big", big));
    EXPECT_EQ(std::string(read.begin(), read.end()), big);
    EXPECT_EQ(read.capacity(), big.size()) << "a whole file is read without a spare allocation";
    // A file whose length reads as 0 still gives its contents.
    EXPECT_FALSE(readWholeFile("/proc/self/status").empty());
}

TEST_F(FilesTest, ReadFailuresAreFileErrorsNamingThePath) {
    const auto e = platform::testing::errorOf([&] { readWholeFile(folder_ / "missing"); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->number(), errc::kFileNotFound);
    EXPECT_EQ(e->description(), u"File not found");
    EXPECT_NE(e->source().find(u"missing"), std::u16string::npos);
    EXPECT_THAT([&] { readWholeFile(folder_); }, RaisesError());
}

TEST_F(FilesTest, ReplaceLeavesExactlyTheNewBytesAndNoTemporary) {
    // The old content is longer than the new, so bytes left over from it would show.
    const auto path = write("dest", std::string(1000, 'x'));
    replaceFile(path, Bytes{'n', 'e', 'w'});
    EXPECT_EQ(contentOf(path), "new");
    replaceFile(path, Bytes{});
    EXPECT_EQ(fs::file_size(path), 0u);
    replaceFile(folder_ / "created", Bytes{1, 2});
    EXPECT_EQ(entries(), (std::vector<std::string>{"created", "dest"}));
}

TEST_F(FilesTest, ReplaceKeepsTheModeOfAnExistingFile) {
    const auto path = write("dest", "old");
    // 0640 differs both from the 0600 a temporary starts with and from the 0644 a new file gets
    // below, so neither can pass for the kept mode.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    replaceFile(path, Bytes{'n'});
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A fixed umask makes the result independent of the environment: 0666 without 022 is 0644. It
    // is restored before the next assertion, which could leave the test early.
    const mode_t mask = ::umask(022);
    replaceFile(folder_ / "fresh", Bytes{'n'});
    ::umask(mask);
    ASSERT_EQ(::stat((folder_ / "fresh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(FilesTest, ReplaceWorksForNamesNearTheFileSystemsLimit) {
    // 255 bytes is the usual limit for one name, so a temporary named after the destination with
    // something appended could not be created. The second call covers the case where the
    // destination already exists.
    const std::string longest(255, 'n');
    replaceFile(folder_ / longest, Bytes{'a'});
    replaceFile(folder_ / longest, Bytes{'b'});
    EXPECT_EQ(contentOf(folder_ / longest), "b");
    EXPECT_EQ(entries(), (std::vector<std::string>{longest}));
}

TEST_F(FilesTest, ReplaceCanRewriteTheFileItRead) {
    const auto path = write("same", "plain text");
    Bytes data = readWholeFile(path);
    // Flipping bit 0x20 changes the case of ASCII letters ('p' 0x70 becomes 'P' 0x50) and turns
    // the space, 0x20, into a zero byte; hence the explicit length 10 below.
    for (auto& b : data) b ^= 0x20;
    replaceFile(path, data);
    EXPECT_EQ(contentOf(path), std::string("PLAIN\0TEXT", 10));
    EXPECT_EQ(entries(), (std::vector<std::string>{"same"}));
}

// Writing fails half way (the process may write no more than 4 KiB to a file, which holds for
// root too, where a read-only folder would not stop it): the destination stays as it was.
TEST_F(FilesTest, AFailedWriteLeavesTheDestinationAndNoTemporary) {
    const auto path = write("dest", "the old content");
    const Bytes large(1 << 20, 'n');
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error code instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered; with the hard limit untouched, the process may raise it
    // again without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto error = platform::testing::errorOf([&] { replaceFile(path, large); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(error.has_value());
    EXPECT_EQ(contentOf(path), "the old content");
    EXPECT_EQ(entries(), (std::vector<std::string>{"dest"}));
}

TEST_F(FilesTest, AReadOnlyFolderRefusesTheReplaceAndKeepsTheDestination) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    const auto path = write("dest", "the old content");
    // Creating or renaming an entry needs write permission on the folder, whatever the file's own
    // mode. The permission is given back before the checks.
    ASSERT_EQ(::chmod(folder_.c_str(), 0555), 0);
    EXPECT_THAT([&] { replaceFile(path, Bytes{'n'}); }, RaisesError(errc::kPermissionDenied));
    ::chmod(folder_.c_str(), 0755);
    EXPECT_EQ(contentOf(path), "the old content");
    EXPECT_EQ(entries(), (std::vector<std::string>{"dest"}));
}

TEST_F(FilesTest, AReplaceThatCannotStartOrFinishLeavesNothingBehind) {
    // No such folder: nothing can be created.
    EXPECT_THAT([&] { replaceFile(folder_ / "no-folder" / "dest", Bytes{1}); },
                RaisesError(errc::kFileNotFound));
    // A folder in the destination's place: the rename fails after the temporary was written.
    fs::create_directory(folder_ / "occupied");
    EXPECT_THAT([&] { replaceFile(folder_ / "occupied", Bytes{1}); }, RaisesError());
    EXPECT_TRUE(fs::is_directory(folder_ / "occupied"));
    EXPECT_EQ(entries(), (std::vector<std::string>{"occupied"}));
}

TEST_F(FilesTest, PathTests) {
    const auto file = write("file", "");
    EXPECT_TRUE(fileLengthReadable(file));
    EXPECT_TRUE(isRegularFile(file));
    EXPECT_FALSE(fileLengthReadable(folder_));
    EXPECT_FALSE(fileLengthReadable(folder_ / "missing"));
    EXPECT_FALSE(fileLengthReadable(""));
    // Published paths are texts; the file system sees their UTF-8 form.
    const auto named = toPath((folder_ / "").u16string() + u"\u00E9t\u00E9 \u20AC.bin");
    replaceFile(named, Bytes{7});
    // U+00E9 becomes the bytes C3 A9 and U+20AC becomes E2 82 AC. Looking the name up as raw bytes
    // checks the conversion without going through toPath() again.
    EXPECT_TRUE(fs::exists(folder_ / "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.bin"));
}

TEST_F(FilesTest, SourcesAreRegularFilesReadAtAnyOffset) {
    const auto path = write("source", "0123456789");
    const SourceFile source(path);
    EXPECT_EQ(source.size(), 10u);
    std::uint8_t piece[4] = {};
    source.readAt(6, piece, 4);
    EXPECT_EQ(std::string(piece, piece + 4), "6789");
    // Bytes 8 to 11 are asked of a source of 10, so only two of the four exist.
    EXPECT_THAT([&] { source.readAt(8, piece, 4); }, RaisesError()) << "past its end";

    // Without a length there is nothing to plan by, and /dev/zero never ends.
    EXPECT_THAT([&] { SourceFile("/dev/zero"); }, RaisesError(errc::kPathFileAccess));
    // A plain blocking open of a pipe that has no writer would wait forever, so this case also
    // shows that the refusal comes without waiting.
    ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);
    EXPECT_THAT([&] { SourceFile(folder_ / "fifo"); }, RaisesError(errc::kPathFileAccess));
    // Braces are needed here: with parentheses the statement would declare a new variable called
    // folder_ instead of opening the folder.
    EXPECT_THAT([&] { SourceFile{folder_}; }, RaisesError());
    EXPECT_THAT([&] { SourceFile(folder_ / "missing"); }, RaisesError(errc::kFileNotFound));
    // A kernel file whose length reads as 0 has its content all the same.
    EXPECT_GT(SourceFile("/proc/self/status").size(), 0u);
}

// Positioned transfers leave the file's offset alone, so callers may mix them with appends; an
// end of file is an error only for what must be read whole.
TEST_F(FilesTest, PositionedWritesAndReadsTakeExactlyTheirRange) {
    const Descriptor fd(::open((folder_ / "at").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
    ASSERT_GE(fd.get(), 0);
    const std::uint8_t tail[] = {'6', '7', '8', '9'};
    const std::uint8_t head[] = {'0', '1', '2', '3', '4', '5'};
    // The tail goes first, beyond the end of the empty file, so the head has to fill the gap
    // without disturbing it.
    ASSERT_EQ(writeAllAt(fd.get(), 6, tail, sizeof tail), 0);
    ASSERT_EQ(writeAllAt(fd.get(), 0, head, sizeof head), 0);
    EXPECT_EQ(contentOf(folder_ / "at"), "0123456789");
    // Seeking by 0 from the current position only reports the offset.
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 0);

    std::uint8_t piece[8] = {};
    ASSERT_EQ(readAllAt(fd.get(), 3, piece, 5), 0);
    EXPECT_EQ(std::string(piece, piece + 5), "34567");
    EXPECT_EQ(readAllAt(fd.get(), 7, piece, 4), EIO) << "past its end";
    // A value no read here can give, so that the call is seen to set it.
    std::size_t got = 99;
    // Eight bytes are asked for at 7 and three remain, which is success with got at 3; starting at
    // 20, past the end, is success with 0.
    ASSERT_EQ(readUpToAt(fd.get(), 7, piece, 8, got), 0);
    EXPECT_EQ(std::string(piece, piece + got), "789");
    ASSERT_EQ(readUpToAt(fd.get(), 20, piece, 8, got), 0);
    EXPECT_EQ(got, 0u);

    EXPECT_EQ(writeAllAt(-1, 0, head, 1), EBADF);
    EXPECT_EQ(readUpToAt(-1, 0, piece, 1, got), EBADF);
    const Descriptor readOnly(::open((folder_ / "at").c_str(), O_RDONLY));
    EXPECT_EQ(writeAllAt(readOnly.get(), 0, head, 1), EBADF);
}

// More pieces than one system call takes, empty ones among them: every byte once, in order.
TEST_F(FilesTest, APositionedWriteOfPiecesTakesThemAllInOrder) {
    const Descriptor fd(::open((folder_ / "pieces").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
    ASSERT_GE(fd.get(), 0);
    std::string expected = "ab";
    std::vector<std::string> texts;
    for (int i = 0; i < 2500; ++i) {
        // Each seventh text is empty, the others have 1 to 5 equal letters: i = 8 gives "iiii".
        // Neighbours differ in letter, so a swapped, repeated or dropped piece changes the result.
        texts.push_back(i % 7 == 0 ? std::string() : std::string(1 + i % 5, char('a' + i % 26)));
        expected += texts.back();
    }
    // The spans point into the strings, so they are taken only once texts has stopped growing; a
    // reallocation could move the characters of short strings.
    std::vector<std::span<const std::uint8_t>> pieces;
    for (const auto& t : texts)
        pieces.emplace_back(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
    const std::uint8_t ab[] = {'a', 'b'};
    ASSERT_EQ(writeAllAt(fd.get(), 0, ab, sizeof ab), 0);
    // Starting at 2, behind "ab", shows that the offset is honoured and not just the order.
    ASSERT_EQ(writeAllAt(fd.get(), 2, pieces), 0);
    EXPECT_EQ(contentOf(folder_ / "pieces"), expected);
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 0);
    EXPECT_EQ(writeAllAt(fd.get(), 0, std::span<const std::span<const std::uint8_t>>()), 0);

    const Descriptor readOnly(::open((folder_ / "pieces").c_str(), O_RDONLY));
    EXPECT_EQ(writeAllAt(readOnly.get(), 0, pieces), EBADF);
}

TEST_F(FilesTest, AReplacementLeftUncommittedLeavesNothing) {
    const auto path = write("dest", "old");
    {
        // The inner block ends this replacement without commit(), leaving the clean-up to its
        // destructor.
        ReplacementFile file(path);
        const std::uint8_t bytes[] = {'a', 'b'};
        file.writeAt(1, bytes + 1, 1);
        file.writeAt(0, bytes, 1);
        // Holds with unnamed temporaries switched on and a scratch folder whose file system offers
        // them.
        EXPECT_EQ(entries(), (std::vector<std::string>{"dest"})) << "the temporary has no name";
    }
    EXPECT_EQ(contentOf(path), "old");
    EXPECT_EQ(entries(), (std::vector<std::string>{"dest"}));
    ReplacementFile file(path);
    const std::uint8_t bytes[] = {'a', 'b'};
    file.writeAt(1, bytes + 1, 1);
    file.writeAt(0, bytes, 1);
    file.commit();
    EXPECT_EQ(contentOf(path), "ab");
}

// Only nothing or a regular file is replaced, through a link to it too; on both roads of the
// temporary, what is replaced gets the mode it had (a new file: the umask's), and nothing else is
// left in the folder.
TEST_F(FilesTest, OnlyAbsentOrRegularDestinationsAreReplaced) {
    for (const bool unnamed : {true, false}) {
        useUnnamedTemporaries(unnamed);
        // Each road gets its own folder, so the second does not meet destinations the first has
        // already replaced.
        const fs::path folder = folder_ / (unnamed ? "unnamed" : "named");
        fs::create_directory(folder);
        for (const auto& kind : platform::testing::destinationKinds(folder)) {
            SCOPED_TRACE(kind.name + (unnamed ? ", unnamed temporary" : ", named temporary"));
            // Counted again for each kind, because replacing an absent destination adds an entry
            // to the folder.
            const auto before = static_cast<std::size_t>(
                std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
            const auto error = platform::testing::errorOf([&] {
                replaceFile(kind.dest, Bytes{'n', 'e', 'w'});
            });
            if (error) {
                EXPECT_EQ(error->number(), errc::kPathFileAccess);
                // The error names the path as the caller gave it, not the target of a link.
                EXPECT_EQ(fs::path(text::toUtf8(error->source())), kind.dest);
            }
            platform::testing::expectOutcome(kind, !error, "new", before);
        }
    }
    useUnnamedTemporaries(true);
    EXPECT_EQ(replaceKind(folder_ / "unnamed" / "link-to-device"), ReplaceKind::Device);
    EXPECT_EQ(replaceKind(folder_ / "unnamed" / "link-to-nothing"), ReplaceKind::BrokenLink);
    EXPECT_EQ(replaceKind(folder_ / "unnamed" / "fifo"), ReplaceKind::Pipe);
}

// What a temporary holds is never more open than the result will be: 0600 while it is written,
// whatever the destination's mode.
TEST_F(FilesTest, ATemporaryIsOnlyForItsOwnerUntilItIsCommitted) {
    useUnnamedTemporaries(false);
    const auto path = write("dest", "old");
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ReplacementFile file(path);
    file.writeAt(0, reinterpret_cast<const std::uint8_t*>("plain"), 5);
    // The temporary already exists under its name, so the switch can go back at once, before an
    // assertion might leave the test early.
    useUnnamedTemporaries(true);
    const auto names = entries();
    ASSERT_EQ(names.size(), 2u);
    struct stat st {};
    // The temporary's hidden name starts with a dot, which sorts before the "d" of "dest", so it
    // comes first.
    ASSERT_EQ(::stat((folder_ / names[0]).c_str(), &st), 0) << names[0];
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    file.commit();
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(entries(), (std::vector<std::string>{"dest"}));
}

// A process ended by a signal while it writes a named temporary (a file system without unnamed
// ones) leaves nothing, when its handler calls removeTemporariesNow().
TEST_F(FilesTest, ANamedTemporaryIsRemovedBySignalHandlers) {
    const auto dest = folder_ / "dest";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // _exit() runs no destructors, so the temporary can only vanish through
        // removeTemporariesNow(). Status 143 is 128 + 15, the usual form for SIGTERM.
        std::signal(SIGTERM, [](int) {
            removeTemporariesNow();
            ::_exit(143);
        });
        useUnnamedTemporaries(false);
        ReplacementFile file(dest);
        file.writeAt(0, reinterpret_cast<const std::uint8_t*>("plaintext"), 9);
        // Tells the parent that the temporary exists and has been written; the child then waits,
        // so the replacement is still open when the signal comes.
        [[maybe_unused]] const auto n = ::write(ready[1], "r", 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent has closed its own writing end, so a child that dies early gives an end of file
    // here and a failed assertion, not an endless wait.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(entries().size(), 1u) << "the temporary, under its name";
    ::kill(child, SIGTERM);
    int status = 0;
    // Once the child has been waited for, its handler has finished and the folder can be judged.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143);
    EXPECT_TRUE(entries().empty());
}

}  // namespace
}  // namespace platform::files
