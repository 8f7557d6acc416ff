/*
 * Checks CArchive against images built by ArchiveWriter or by hand with directoryImage and seal.
 * The tests cover exact, case-sensitive lookup, how the keystream is seeded, a checksum over whole
 * words only, and rejection of truncated or out-of-range directories. Each test writes its bytes
 * into a per-test TempDir through the open helper. Several tests open a good sample first, so they
 * can check that a failed open leaves the earlier directory and its bytes in place.
 */
#include "ArchiveFixture.h"

#include "data/ArchiveWriter.h"
#include "data/CArchive.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace archive_fixture;

namespace {

// Copies exactly size bytes from the entry, or gives "<missing>" for null, so a failed find shows
// up as a readable mismatch instead of a null dereference.
std::string text(const CArchive::Entry* e)
{
    return e ? std::string(reinterpret_cast<const char*>(e->data), e->size) : "<missing>";
}

std::vector<uint8_t> bytesOf(std::string_view s) { return { s.begin(), s.end() }; }

class CArchiveTest : public ::testing::Test {
protected:
    // Every call uses the same default name, so each open overwrites the file the previous open
    // read. The tests that still read old entries afterwards therefore show that the archive no
    // longer needs that file.
    std::filesystem::path file(const std::vector<uint8_t>& bytes, const std::string& name = "MainData.bin")
    {
        const std::filesystem::path p = dir.path / name;
        writeFile(p, bytes);
        return p;
    }

    bool open(const std::vector<uint8_t>& bytes)
    {
        return archive.open(file(bytes).string());
    }

    // Two entries: "script\Main.nut" -> "print(1)" and "a.png" -> "PNG".
    static std::vector<uint8_t> sample()
    {
        ArchiveWriter w;
        w.add("script\\Main.nut", bytesOf("print(1)"));
        w.add("a.png", bytesOf("PNG"));
        return w.build(CArchive::gameKey);
    }

    TempDir dir;
    CArchive archive;

public:
    // Every test starts with the game key; WrongKeyFailsLikeDamage changes it afterwards.
    CArchiveTest() { archive.setKey(CArchive::gameKey); }
};

TEST_F(CArchiveTest, OpensAWrittenArchiveAndFindsEntriesWithTheirZeroByte)
{
    ASSERT_TRUE(open(sample())) << archive.lastError();
    const CArchive::Entry* main = archive.find("script\\Main.nut");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(text(main), "print(1)");
    EXPECT_EQ(main->data[main->size], 0) << "text entries are read in place as zero-terminated text";
    EXPECT_EQ(text(archive.find("a.png")), "PNG");
    // Names are compared byte for byte, so a forward slash in place of the backslash, or a prefix
    // of a stored name, finds nothing.
    EXPECT_EQ(archive.find("script/Main.nut"), nullptr);
    EXPECT_EQ(archive.find("a.pn"), nullptr);
    EXPECT_TRUE(archive.lastError().empty());
}

TEST_F(CArchiveTest, KeystreamIsSeededFromTheKeyBytesAndTheirZeroAsLittleEndianWords)
{
    // "M-Orv" -> 'M','-','O','r' = 0x724F2D4D; "el\0" + zero = 0x006C6576.
    const uint32_t words[] = { 0x724F2D4Du, 0x006C6576u };
    CRandMT expected;
    expected.seedByArray(words, 2);
    std::vector<uint8_t> zeros(12, 0);
    CRandMT keystream;
    // Enciphering twelve zero bytes leaves just the first three keystream words, which are
    // compared with a generator seeded directly from the two words.
    CArchive::applyKeystream(keystream, "M-Orvel", zeros);
    for (size_t at = 0; at < zeros.size(); at += 4)
        EXPECT_EQ(getWord(zeros, at), expected.next());
}

TEST_F(CArchiveTest, MissingFileFailsWithAReason)
{
    EXPECT_FALSE(archive.open((dir.path / "absent.bin").string()));
    EXPECT_NE(archive.lastError().find("cannot open"), std::string::npos);
    EXPECT_TRUE(archive.directory().empty());
}

TEST_F(CArchiveTest, CountZeroOpensWithAnEmptyDirectory)
{
    // Worked through seal: the only word summed is the count at offset 4, which is 0, so the
    // checksum word is 0 before both words are enciphered.
    ASSERT_TRUE(open(seal(directoryImage({}, 0))));
    EXPECT_TRUE(archive.directory().empty());
    // With no entries, even the empty name finds nothing.
    EXPECT_EQ(archive.find(""), nullptr);
    EXPECT_EQ(archive.find("script\\Main.nut"), nullptr);
}

TEST_F(CArchiveTest, DuplicateNamesFindTheFirstAndLetterCaseMatters)
{
    // The header is 8 bytes, and each entry is a 4-letter name, its zero byte, and two 4-byte
    // words (13 bytes). So the data starts at 8 + 3 * 13 = 47.
    const uint32_t dataAt = 8 + 3 * (5 + 8);
    std::vector<uint8_t> plain = directoryImage(
        { { "Main", 1, dataAt }, { "Main", 1, dataAt + 2 }, { "main", 1, dataAt + 4 } }, 3);
    // Each data byte is followed by a zero, placing 'A', 'B' and 'c' at 47, 49 and 51, the offsets
    // given in the directory.
    plain.insert(plain.end(), { 'A', 0, 'B', 0, 'c', 0 });
    ASSERT_TRUE(open(seal(plain))) << archive.lastError();
    // The second "Main" entry at 49 ('B') is never returned, because the first match wins.
    EXPECT_EQ(text(archive.find("Main")), "A");
    EXPECT_EQ(text(archive.find("main")), "c");
    EXPECT_EQ(archive.find("MAIN"), nullptr);
}

TEST_F(CArchiveTest, TrailingPartialWordIsNeitherDecipheredNorSummed)
{
    for (size_t extra = 1; extra <= 3; ++extra) {
        SCOPED_TRACE(extra);
        // The directory takes 8 + 5 ("tail" and its zero) + 8 = 21 bytes; 3 bytes of padding bring
        // it to 24. That leaves the 1 to 3 extra bytes as the only partial word.
        const uint32_t dataAt = 8 + 5 + 8 + 3; // directory padded to a whole word
        std::vector<uint8_t> plain = directoryImage({ { "tail", static_cast<uint32_t>(extra), dataAt } }, 1);
        // resize adds the 3 zero padding bytes, reaching offset 24.
        plain.resize(dataAt, 0);
        for (size_t i = 0; i < extra; ++i)
            plain.push_back(static_cast<uint8_t>(0xF0 + i));
        std::vector<uint8_t> sealed = seal(plain);
        // seal stops at the last whole word, so the trailing bytes must come out unchanged.
        for (size_t i = 0; i < extra; ++i)
            ASSERT_EQ(sealed[sealed.size() - extra + i], 0xF0 + i) << "trailing bytes stay in the clear";
        ASSERT_TRUE(open(sealed)) << archive.lastError();
        const CArchive::Entry* tail = archive.find("tail");
        ASSERT_NE(tail, nullptr);
        EXPECT_EQ(tail->data[0], 0xF0);
        sealed.back() ^= 0xFF;
        EXPECT_TRUE(open(sealed)) << "a changed trailing byte is not summed";
    }
}

TEST_F(CArchiveTest, OneChangedByteAnywhereFailsTheChecksumAndKeepsTheOldDirectory)
{
    ASSERT_TRUE(open(sample()));
    const CArchive::Entry* before = archive.find("script\\Main.nut");
    const std::vector<uint8_t> good = sample();
    // The positions hit the checksum word (0, 3), the count word (4), the directory (9), the
    // middle of the file, and the last byte of the final whole word. Bytes after that last whole
    // word are not summed and would not fail.
    for (size_t at : { size_t(0), size_t(3), size_t(4), size_t(9), good.size() / 2, good.size() / 4 * 4 - 1 }) {
        SCOPED_TRACE(at);
        std::vector<uint8_t> bad = good;
        bad[at] ^= 0x01;
        EXPECT_FALSE(open(bad));
        EXPECT_NE(archive.lastError().find("checksum"), std::string::npos);
        // The same pointer comes back, so the failed open did not rebuild or move the existing
        // entries.
        EXPECT_EQ(archive.find("script\\Main.nut"), before);
        EXPECT_EQ(text(before), "print(1)") << "the old directory's bytes must survive a failed open";
    }
}

TEST_F(CArchiveTest, WrongKeyFailsLikeDamage)
{
    ArchiveWriter w;
    w.add("x", bytesOf("y"));
    archive.setKey("other");
    // The image is sealed with the game key but opened with "other", so it deciphers to different
    // words and fails. Sealing it with "other" instead succeeds.
    EXPECT_FALSE(open(w.build(CArchive::gameKey)));
    EXPECT_TRUE(open(w.build("other"))) << archive.lastError();
}

TEST_F(CArchiveTest, OpeningTwiceReseedsTheKeystream)
{
    ASSERT_TRUE(open(sample()));
    // The second open succeeds only if the keystream restarts from the key. A generator continuing
    // from the first open's state would decipher garbage.
    ASSERT_TRUE(open(sample())) << archive.lastError();
    EXPECT_EQ(text(archive.find("a.png")), "PNG");
    EXPECT_EQ(archive.directory().size(), 2u);
}

TEST_F(CArchiveTest, ALargerSecondArchiveReplacesTheFirst)
{
    ASSERT_TRUE(open(sample()));
    ArchiveWriter w;
    // 100000 bytes is far more than the sample, and the read at index 99999 checks that the whole
    // new entry is reachable.
    w.add("big", std::vector<uint8_t>(100000, 'z'));
    ASSERT_TRUE(open(w.build(CArchive::gameKey)));
    EXPECT_EQ(archive.find("a.png"), nullptr);
    ASSERT_NE(archive.find("big"), nullptr);
    EXPECT_EQ(archive.find("big")->data[99999], 'z');
}

struct Malformed {
    const char* what;
    std::vector<uint8_t> plain;
    bool sealIt;
    const char* reason;
};

// Builds a single entry named "e" whose directory ends at 8 + 2 + 8 = 18 bytes, with no data after
// it, so the size and offset alone decide the bound.
std::vector<uint8_t> entryPastEnd(uint32_t size, uint32_t offset)
{
    return directoryImage({ { "e", size, offset } }, 1);
}

TEST_F(CArchiveTest, StructurallyBrokenFilesFailLikeAChecksumFailure)
{
    // The count claims one entry, but the 12 bytes after the header hold no zero, so the name
    // never ends.
    const std::vector<uint8_t> noZero = [] {
        std::vector<uint8_t> b = directoryImage({}, 1);
        b.insert(b.end(), 12, 'a');
        return b;
    }();
    // The name "a" and its zero are followed by only 4 of the 8 bytes for size and offset.
    const std::vector<uint8_t> noSizeWords = [] {
        std::vector<uint8_t> b = directoryImage({}, 1);
        b.insert(b.end(), { 'a', 0, 1, 0, 0, 0 });
        return b;
    }();
    // Each case gives the text expected in lastError. Files under 8 bytes are written unsealed,
    // since the length check is what they reach. In the last case, 0xFFFFFFF0 + 0x20 wraps to 0x10
    // in 32 bits, which would look in range if the end were computed in 32 bits.
    const Malformed cases[] = {
        { "empty file", {}, false, "shorter than" },
        { "seven bytes", std::vector<uint8_t>(7, 0), false, "shorter than" },
        { "count runs past the end", directoryImage({}, 1000), true, "count" },
        { "huge count", directoryImage({}, 0xFFFFFFFFu), true, "count" },
        { "name without its zero byte", noZero, true, "zero byte" },
        { "entry cut short", noSizeWords, true, "runs past" },
        { "offset past the end", entryPastEnd(1, 1000), true, "reaches past" },
        { "size past the end", entryPastEnd(1000, 8), true, "reaches past" },
        { "offset plus size wraps 32 bits", entryPastEnd(0x20, 0xFFFFFFF0u), true, "reaches past" },
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.what);
        // A good archive is reopened before every case, so the check afterwards always compares
        // against a known directory.
        ASSERT_TRUE(open(sample()));
        EXPECT_FALSE(open(c.sealIt ? seal(c.plain) : c.plain));
        EXPECT_NE(archive.lastError().find(c.reason), std::string::npos) << archive.lastError();
        EXPECT_EQ(text(archive.find("a.png")), "PNG") << "directory unchanged";
    }
}

TEST_F(CArchiveTest, EntryEndingExactlyAtTheEndOfTheFileIsAccepted)
{
    // The directory is 8 + 2 + 8 = 18 bytes, so data at 18 of size 4 ends at 22, exactly the file
    // size. An end equal to the size must be accepted.
    std::vector<uint8_t> plain = directoryImage({ { "e", 4, 8 + 2 + 8 } }, 1);
    plain.insert(plain.end(), { 'a', 'b', 'c', 'd' });
    ASSERT_TRUE(open(seal(plain))) << archive.lastError();
    const CArchive::Entry* e = archive.find("e");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(text(e), "abcd");
    EXPECT_EQ(e->data[4], 0) << "the buffer ends in a guard zero";
}

TEST(ArchiveWriter, RefusesNamesHoldingAZeroByte)
{
    ArchiveWriter w;
    // The explicit length keeps all three bytes, including the zero at index 1; a plain literal
    // would stop at that zero.
    EXPECT_THROW(w.add(std::string("a\0b", 3), {}), std::invalid_argument);
}

} // namespace
