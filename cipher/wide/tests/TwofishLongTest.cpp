/*
 * Covers clsTwofish at sizes too large for the quick tests: a key text at the limit of the signed
 * bit count, and a file of 256 MiB. Both need several hundred megabytes of memory, and the file
 * test also writes three large files to a scratch folder.
 */
#include <gtest/gtest.h>

#include <string>

#include "cipher/wide/clsTwofish.h"
#include "platform/component/Error.h"
#include "platform/files/Files.h"
#include "platform/testing/RaisesError.h"
#include "platform/testing/ScratchFolder.h"
#include "platform/text/Unicode.h"

namespace ravelin {
namespace {

// 268,435,456 characters are 2^31 bits, beyond the signed 32-bit bit count: error 6, and the
// key in force stays.
TEST(clsTwofishLong, KeyTextTooLongForTheBitCountIsError6) {
    clsTwofish twofish, reference;
    twofish.setKey(u"the key in force");
    reference.setKey(u"the key in force");
    const std::u16string huge(268'435'456, u'k');
    EXPECT_THAT([&] { twofish.setKey(huge); }, platform::testing::RaisesError(6, u"Overflow"));
    // Encrypting with one object and decrypting with the other succeeds only while both hold the
    // same key.
    ByteArray b = {1, 2, 3};
    twofish.EncryptByte(b);
    reference.DecryptByte(b);
    EXPECT_EQ(b, (ByteArray{1, 2, 3}));
    // One character less is a 32-byte key of its first characters.
    twofish.setKey(huge.substr(0, 268'435'455));
    reference.setKey(huge.substr(0, 32));
    twofish.EncryptByte(b);
    reference.DecryptByte(b);
    EXPECT_EQ(b, (ByteArray{1, 2, 3}));
}

TEST(clsTwofishLong, FileOf256MiBRoundTrips) {
    const platform::testing::ScratchFolder dir;
    const auto plain = dir / "plain.bin", cipher = dir / "cipher.bin", back = dir / "back.bin";
    ByteArray data(256u << 20);
    // The shifted term changes the 256-byte pattern every 2,048 bytes, so misplaced chunks show.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i ^ (i >> 11));
    platform::files::replaceFile(plain, data);
    clsTwofish twofish;
    int events = 0;
    twofish.Progress.connect([&](std::int32_t&) { ++events; });
    const auto text = [](const std::filesystem::path& p) {
        return platform::text::fromUtf8(p.string());
    };
    twofish.EncryptFile(text(plain), text(cipher), u"a 256-bit key of 32 characters!!");
    // The frame puts 12 bytes before the data, rounded up to a whole block of 16.
    EXPECT_EQ(std::filesystem::file_size(cipher), data.size() + 16);
    twofish.DecryptFile(text(cipher), text(back), u"a 256-bit key of 32 characters!!");
    // One event for each percent from 0 to 100 in each direction, not one per block.
    EXPECT_EQ(events, 2 * 101);
    EXPECT_TRUE(platform::files::readWholeFile(back) == data);
}

}  // namespace
}  // namespace ravelin
