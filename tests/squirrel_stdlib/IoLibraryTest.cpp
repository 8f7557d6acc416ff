/*
 * Exercises the io part of the script library through ScriptHarness, whose run returns what a
 * script printed or an 'Error [...]' text. Each test writes its input files into its own temporary
 * directory, created in SetUp and removed in TearDown. The tests cover loading by encoding, load
 * errors, compiled-closure files, dofile's this, file objects and the host-side file helpers.
 */
#include "ScriptHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using sqstd::ScriptHarness;

namespace {

class IoLibrary : public testing::Test {
 protected:
  void SetUp() override {
    // Putting the test name in the directory keeps tests from sharing files.
    dir_ = std::filesystem::path(testing::TempDir()) /
           ("sqstd_io_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = (dir_ / name).string();
    // Binary mode writes the bytes unchanged, NULs included; the temporary stream is closed at the
    // end of the statement, before the path is used.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string run(const std::string& script) { return harness_.run(script); }
  static std::string quoted(const std::string& path) { return "\"" + path + "\""; }

  std::filesystem::path dir_;
  ScriptHarness harness_;
};

TEST_F(IoLibrary, LoadsEachEncoding) {
  std::string plain = write("plain.nut", "return \"plain\";");
  std::string utf8 = write("utf8.nut", "\xEF\xBB\xBFreturn \"caf\xC3\xA9\".len();");
  // The explicit length 20 keeps the embedded NULs: a 2-byte mark plus nine two-byte characters.
  std::string utf16 = write("utf16.nut", std::string("\xFF\xFEr\0e\0t\0u\0r\0n\0 \0""4\0""2\0", 20));
  EXPECT_EQ(run("print(loadfile(" + quoted(plain) + ")())"), "plain");
  EXPECT_EQ(run("print(loadfile(" + quoted(utf8) + ")())"), "4");
  EXPECT_EQ(run("print(loadfile(" + quoted(utf16) + ")())"), "42");
}

TEST_F(IoLibrary, LoadErrors) {
  std::string bad = write("bad.nut", "local x = ;");
  std::string mark = write("mark.nut", "\xEF\xBBx");
  EXPECT_EQ(run("loadfile(" + quoted(bad) + ")"), "Error [expression expected]");
  // The mark file holds the first two bytes of the utf8 file's mark followed by other text, and it
  // is refused as an unknown encoding.
  EXPECT_EQ(run("loadfile(" + quoted(mark) + ")"), "Error [Unrecognozed ecoding]");
  EXPECT_EQ(run("loadfile(" + quoted((dir_ / "missing").string()) + ")"), "Error [cannot open the file]");
}

TEST_F(IoLibrary, CompiledClosureRoundTrip) {
  std::string path = quoted((dir_ / "closure.bin").string());
  // The value writeclosuretofile returns has type function, and loading the written file then
  // calling it with 21 gives 42.
  EXPECT_EQ(run("local f = writeclosuretofile(" + path + ", function(a) { return a * 2; });"
                "print(typeof f + \" \" + loadfile(" + path + ")(21))"),
            "function 42");
  std::ifstream in(dir_ / "closure.bin", std::ios::binary);
  EXPECT_EQ(in.get(), 0xFA);
  EXPECT_EQ(in.get(), 0xFA);
}

TEST_F(IoLibrary, CompiledClosureErrors) {
  std::string truncated = write("truncated.bin", "\xFA\xFA\x01");
  std::string path = quoted((dir_ / "out.bin").string());
  // Only the Error prefix is checked here, not the message.
  EXPECT_NE(run("loadfile(" + quoted(truncated) + ")").find("Error ["), std::string::npos);
  EXPECT_EQ(run("writeclosuretofile(" + path + ", print)"), "Error [wrong argument type, expected 'function' got 'function']");
  EXPECT_EQ(run("writeclosuretofile(" + quoted((dir_ / "no" / "dir.bin").string()) + ", function() {})"),
            "Error [cannot open the file]");
}

TEST_F(IoLibrary, DoFileRunsWithTheCallersThis) {
  std::string script = write("this.nut", "return this.marker;");
  EXPECT_EQ(run("marker <- \"root\"; print(dofile(" + quoted(script) + "))"), "root");
  // dofile runs the loaded script with this bound to the caller's: the root table at top level,
  // and t inside t.f.
  EXPECT_EQ(run("local t = {marker = \"table\"}\nt.f <- function(p) { return dofile(p); }\nprint(t.f(" +
                quoted(script) + "))"),
            "table");
}

TEST_F(IoLibrary, HostDoFileLeavesTheResult) {
  std::string script = write("sum.nut", "return 40 + 2;");
  HSQUIRRELVM v = harness_.vm();
  SQInteger top = sq_gettop(v);
  sq_pushroottable(v);
  ASSERT_EQ(sqstd_dofile(v, script.c_str(), SQTrue, SQFalse), SQ_OK);
  SQInteger result = 0;
  sq_getinteger(v, -1, &result);
  EXPECT_EQ(result, 42);
  // The stack holds two values above the starting top: the root table pushed here and the script's
  // result, because the result was requested.
  EXPECT_EQ(sq_gettop(v), top + 2);
  sq_settop(v, top);
}

TEST_F(IoLibrary, FileRoundTripAndClosing) {
  std::string path = (dir_ / "data.bin").string();
  EXPECT_EQ(run("local f = file(" + quoted(path) + ", \"wb\"); f.writen(0x64636261, 'i'); f = null;"
                "f = file(" + quoted(path) + ", \"rb\"); print(f.len() + \" \" + f.readn('b') + \" \" + f.tell());"
                "f.seek(0, 'e'); print(\" \" + f.eos())"),
            "4 97 1 1");
}

TEST_F(IoLibrary, CloneOfAFileHasNoHandle) {
  std::string path = write("c.txt", "x");
  // The clone has no file handle, so len on it raises the invalid-stream error after f is
  // released.
  EXPECT_EQ(run("local f = file(" + quoted(path) + ", \"rb\"); local g = clone f; f = null; g.len()"),
            "Error [the stream is invalid]");
}

TEST_F(IoLibrary, StandardStreamsAreUnownedFiles) {
  EXPECT_EQ(run("print((stdout instanceof file) + \" \" + (stdin instanceof stream) + \" \" + typeof stderr)"),
            "true true file");
}

TEST(IoHostHelpers, CreateAndGetFile) {
  ScriptHarness harness;
  HSQUIRRELVM v = harness.vm();
  std::FILE* handle = std::tmpfile();
  ASSERT_NE(handle, nullptr);
  SQInteger top = sq_gettop(v);
  // Wraps an existing FILE* in a script file object on the stack; getfile returns the same pointer
  // and refuses the integer pushed after it.
  ASSERT_EQ(sqstd_createfile(v, handle, SQTrue), SQ_OK);
  SQFILE got = nullptr;
  ASSERT_EQ(sqstd_getfile(v, -1, &got), SQ_OK);
  EXPECT_EQ(got, handle);
  sq_pushinteger(v, 1);
  EXPECT_EQ(sqstd_getfile(v, -1, &got), SQ_ERROR);
  // Restoring top drops both the file object and the integer.
  sq_settop(v, top);
}

}  // namespace
