/*
 * Tests the pack tool's name mapping directly, then runs the built tool binary through the shell.
 * Each command-line test builds a small folder in a `TempDir`, runs pack, list, extract and
 * verify, and checks the exit status and the printed output. Status 0 means success, 1 a problem
 * reported in a single line, and 2 a usage error that prints the usage.
 */
#include "../data/ArchiveFixture.h"

#include "PackTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <sys/wait.h>

using namespace archive_fixture;
namespace fs = std::filesystem;

namespace {

// Path components are joined with a backslash; a component that already holds a backslash throws,
// since it would read back as two folders.
TEST(PackToolNames, RelativePathsBecomeBackslashedEntryNames)
{
    EXPECT_EQ(entryNameFor("script/Main.nut"), "script\\Main.nut");
    EXPECT_EQ(entryNameFor("script/text/a b.dat"), "script\\text\\a b.dat");
    EXPECT_EQ(entryNameFor("top.png"), "top.png");
    EXPECT_THROW(entryNameFor("odd\\name.nut"), PackError);
}

TEST(PackToolNames, EntriesExtractBelowTheFolderOnly)
{
    EXPECT_EQ(extractPathFor("out", "script\\Main.nut"), fs::path("out/script/Main.nut"));
    // Every rejected name has an empty, "." or ".." part or a forward slash. For example, "a\\"
    // splits into "a" and "", and "\\abs" starts with an empty part.
    for (const char* bad : { "", ".", "..", "..\\x", "a\\..\\b", "\\abs", "a\\", "a\\\\b", "a/b", "/etc/passwd" }) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(extractPathFor("out", bad), PackError);
    }
}

// `status` stays -1 when the shell could not be started or the tool did not exit normally.
struct ToolRun {
    int status;
    std::string output;
};

// Runs the tool with the shell; stdout and stderr together.
ToolRun tool(const std::string& arguments)
{
    // "2>&1" merges stderr into the pipe, so error messages land in `output` together with normal
    // output.
    const std::string command = std::string(SORVANE_PACK_PATH) + " " + arguments + " 2>&1";
    ToolRun run { -1, {} };
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> chunk;
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        run.output.append(chunk.data(), n);
    const int raw = pclose(pipe);
    // `WEXITSTATUS` is meaningful only after a normal exit; death by signal is reported as -1.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

// Counts newline characters, so one message ending in a newline counts as 1 and unterminated text
// counts as 0.
size_t lineCount(const std::string& s)
{
    return static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
}

// The fixture holds three files under `in()`: two small files in nested script folders and a
// 5000-byte `b.png`.
class PackToolCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(in() / "script" / "text");
        writeFile(in() / "script" / "Main.nut", { 'a', 'b', 'c' });
        writeFile(in() / "script" / "text" / "t.dat", { 'x' });
        writeFile(in() / "b.png", std::vector<uint8_t>(5000, 7));
    }
    fs::path in() const { return dir.path / "in"; }
    std::string at(const char* name) const { return (dir.path / name).string(); }
    TempDir dir;
};

// The list is sorted by entry name, so "b.png" comes before the "script\\" entries; each line
// holds the name, a tab and the size.
TEST_F(PackToolCli, PackListExtractGiveBackTheSameBytesInSortedOrder)
{
    ASSERT_EQ(tool("pack " + in().string() + " " + at("a.bin")).status, 0);
    const ToolRun list = tool("list " + at("a.bin"));
    ASSERT_EQ(list.status, 0);
    EXPECT_EQ(list.output, "b.png\t5000\nscript\\Main.nut\t3\nscript\\text\\t.dat\t1\n");
    ASSERT_EQ(tool("extract " + at("a.bin") + " " + at("out")).status, 0);
    for (const char* f : { "script/Main.nut", "script/text/t.dat", "b.png" })
        EXPECT_EQ(readFile(dir.path / "out" / f), readFile(in() / f)) << f;
    EXPECT_EQ(tool("verify " + at("a.bin")).status, 0);
}

// `--key` may come before or after the command; an archive packed with a key fails to verify
// without it, with status 1.
TEST_F(PackToolCli, KeyOptionWorksBeforeAndAfterTheCommand)
{
    ASSERT_EQ(tool("--key K1 pack " + in().string() + " " + at("k.bin")).status, 0);
    EXPECT_EQ(tool("verify " + at("k.bin") + " --key K1").status, 0);
    EXPECT_EQ(tool("verify --key K1 " + at("k.bin")).status, 0);
    EXPECT_EQ(tool("verify " + at("k.bin")).status, 1);
}

// XOR-ing 0x10 into the middle byte flips one bit. Each case must fail with status 1 and a single
// line naming the problem.
TEST_F(PackToolCli, ProblemsGiveOneLineAndStatusOne)
{
    ASSERT_EQ(tool("pack " + in().string() + " " + at("good.bin")).status, 0);
    std::vector<uint8_t> damaged = readFile(at("good.bin"));
    damaged[damaged.size() / 2] ^= 0x10;
    writeFile(at("damaged.bin"), damaged);
    writeFile(at("text.txt"), { 'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n' });

    struct Case {
        std::string arguments;
        const char* mentions;
    };
    const Case cases[] = {
        { "verify " + at("damaged.bin"), "checksum" },
        { "list " + at("damaged.bin"), "checksum" },
        { "verify --key wrong " + at("good.bin"), "checksum" },
        { "verify " + at("text.txt"), "checksum" },
        { "verify " + at("nothing.bin"), "cannot open" },
        { "pack " + at("no-such-folder") + " " + at("new.bin"), "no such folder" },
        { "extract " + at("damaged.bin") + " " + at("out"), "checksum" },
        { "pack " + in().string() + " " + at("missing-dir/new.bin"), "cannot create" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ToolRun run = tool(c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(lineCount(run.output), 1u) << run.output;
        EXPECT_NE(run.output.find(c.mentions), std::string::npos) << run.output;
    }
    // The failed pack wrote no `new.bin`, the failed extract created no `out` folder, and no
    // temporary ".tmp-" files are left behind.
    EXPECT_FALSE(fs::exists(at("new.bin")));
    EXPECT_FALSE(fs::exists(at("out")));
    for (const fs::directory_entry& e : fs::directory_iterator(dir.path))
        EXPECT_EQ(e.path().string().find(".tmp-"), std::string::npos) << "left behind: " << e.path();
}

// A file name holding a backslash makes the second pack fail; the old archive must still match
// byte for byte.
TEST_F(PackToolCli, AFailedPackLeavesTheOldArchiveWhole)
{
    ASSERT_EQ(tool("pack " + in().string() + " " + at("a.bin")).status, 0);
    const std::vector<uint8_t> before = readFile(at("a.bin"));
    fs::create_directories(in() / "bad");
    writeFile(in() / "bad" / "back\\slash", { 1 });
    EXPECT_EQ(tool("pack " + in().string() + " " + at("a.bin")).status, 1);
    EXPECT_EQ(readFile(at("a.bin")), before);
}

TEST_F(PackToolCli, UsageErrorsPrintTheUsage)
{
    // No arguments, a missing operand, an unknown command and `--key` without a value all count as
    // usage errors.
    for (const char* arguments : { "", "pack onlyone", "frobnicate x", "--key" }) {
        SCOPED_TRACE(arguments);
        const ToolRun run = tool(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.output.find("usage:"), std::string::npos);
    }
}

// An empty folder packs to a valid archive whose list prints nothing.
TEST_F(PackToolCli, AnEmptyFolderPacksToAnEmptyArchive)
{
    fs::create_directories(dir.path / "empty");
    ASSERT_EQ(tool("pack " + at("empty") + " " + at("e.bin")).status, 0);
    const ToolRun list = tool("list " + at("e.bin"));
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.output, "");
}

} // namespace
