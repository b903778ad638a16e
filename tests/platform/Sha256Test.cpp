// SHA-256 against the published test vectors, across the padding's edges.
#include "platform/Sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Hashes the string's bytes with no terminator and returns lower-case hex, which is the form of
// the expected digests below.
std::string HexOf(const std::string& text)
{
    return Sha256::Hex({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

TEST(Sha256, KnownDigests)
{
    // The empty input and the million 'a's cover no data at all and many blocks.
    const struct {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // On failure only the first 20 characters are shown, so the million-byte input does not flood
    // the log.
    for (const auto& c : cases)
        EXPECT_EQ(HexOf(c.input), c.digest) << c.input.substr(0, 20);
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole)
{
    std::vector<std::uint8_t> bytes(1000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(i * 7);
    Sha256 pieces;
    // Pieces of 1, 3, 7, 15 … bytes start at 0, 1, 4, 11, 26 …; the ninth starts at 502 and is cut
    // to the remaining 498. Boundaries therefore land at varied offsets within a block.
    for (std::size_t at = 0, step = 1; at < bytes.size(); at += step, step = step * 2 + 1)
        pieces.Add(std::span(bytes).subspan(at, std::min(step, bytes.size() - at)));
    const std::array<std::uint8_t, 32> digest = pieces.Finish();
    Sha256 whole;
    whole.Add(bytes);
    // Adding in pieces must give the same digest as adding everything at once.
    EXPECT_EQ(whole.Finish(), digest);
}

}  // namespace
