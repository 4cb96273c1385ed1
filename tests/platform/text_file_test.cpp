#include "platform/platform.h"
#include "platform/simd_levels.h"
#include "platform/text_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace prixfer::platform {
namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

constexpr std::size_t block = block_size; // what one read of the file takes

class TextFile : public ::testing::Test {
  protected:
    std::string put_file(const std::string& bytes) {
        dir_.write("file", bytes);
        return dir_.at("file");
    }

    std::string file_bytes() { return dir_.read("file"); }

    // Every line read from a file holding bytes, through a 120-byte buffer,
    // each as many characters as read_line answered; the rest of the buffer
    // must be NULs, whatever it held before.
    Lines read_lines(const std::string& bytes) {
        const std::string name = put_file(bytes);
        auto f = std::make_unique<File>();
        EXPECT_TRUE(open_read(*f, name.c_str()));
        Lines lines;
        std::array<char, 120> line;
        line.fill('?');
        while (std::size_t n = read_line(*f, line)) {
            EXPECT_LE(n, 119u);
            EXPECT_EQ(std::string(line.data() + n, line.size() - n),
                      std::string(line.size() - n, '\0'));
            lines.emplace_back(line.data(), n);
            line.fill('?');
        }
        EXPECT_EQ(read_line(*f, line), 0u); // the end stays the end
        EXPECT_EQ(line[0], '\0');
        EXPECT_TRUE(close(*f));
        return lines;
    }

    // The bytes of a file written by the given writes.
    std::string written(const std::vector<std::string>& texts) {
        const std::string name = dir_.at("file");
        auto f = std::make_unique<File>();
        EXPECT_TRUE(open_write(*f, name.c_str()));
        for (const std::string& text : texts)
            write(*f, text);
        EXPECT_TRUE(close(*f));
        return file_bytes();
    }

    ::test::TempDir dir_;
};

std::string all_high_bytes() {
    std::string bytes;
    for (int b = 128; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

struct ReadCase {
    const char* what;
    std::string bytes;
    Lines lines;
};

TEST_F(TextFile, ReadsLinesInTextMode) {
    const std::string x119(119, 'x');
    const std::string high = all_high_bytes();
    const ReadCase cases[] = {
        {"empty", "", {}},
        {"CR LF", "IBM 1\r\nDEC 2\r\n", {"IBM 1\n", "DEC 2\n"}},
        {"bare LF", "IBM 1\nDEC 2\n", {"IBM 1\n", "DEC 2\n"}},
        {"CR inside", "I\rBM\r\r 1\r\n\r\n", {"IBM 1\n", "\n"}},
        {"CR alone", "\r\r\r", {}},
        {"last line without LF", "IBM 1\nDEC 2", {"IBM 1\n", "DEC 2"}},
        {"Ctrl-Z ends it", "IBM 1\nDEC\x1a 2\nHP 3\n", {"IBM 1\n", "DEC"}},
        {"Ctrl-Z first", "\x1aIBM 1\n", {}},
        {"Ctrl-Z after LF", "IBM 1\n\x1a\n\x1a", {"IBM 1\n"}},
        {"NUL bytes", std::string("\0BM\0 1\n\0", 8), {std::string("\0BM\0 1\n", 7), {'\0'}}},
        {"bytes 128 to 255",
         high.substr(0, 64) + "\n" + high.substr(64),
         {high.substr(0, 64) + "\n", high.substr(64)}},
        {"118 and LF", std::string(118, 'x') + "\n", {std::string(118, 'x') + "\n"}},
        {"118, CR and LF", std::string(118, 'x') + "\r\n", {std::string(118, 'x') + "\n"}},
        {"119 and LF", x119 + "\nA\n", {x119, "\n", "A\n"}},
        {"119 and CR LF", x119 + "\r\n", {x119, "\n"}},
        {"300 and LF",
         std::string(300, 'y') + "\n",
         {std::string(119, 'y'), std::string(119, 'y'), std::string(62, 'y') + "\n"}},
        {"238 without LF", std::string(238, 'z'), {std::string(119, 'z'), std::string(119, 'z')}},
    };
    // Each case alone, and again with more lines after it: a line with more
    // than 120 bytes behind it in the block is read by a faster path.
    const std::string more(40, 'm');
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read_lines(c.bytes), c.lines);
        if (c.bytes.empty() || c.bytes.back() != '\n' || c.bytes.find('\x1a') != std::string::npos)
            continue;
        Lines lines = c.lines;
        lines.insert(lines.end(), 4, more + "\n");
        EXPECT_EQ(read_lines(c.bytes + more + "\n" + more + "\r\n" + more + "\n" + more + "\r\n"),
                  lines);
    }
    // A LF, CR or Ctrl-Z in the last 16 bytes looked at, past the 119th
    // character, is left for the next line.
    for (std::size_t size = 120; size < 128; ++size) {
        SCOPED_TRACE(size);
        for (const char* end : {"\n", "\r\n", "\x1a"}) {
            const std::string rest(size - 119, 'x');
            const Lines expected =
                end[0] == '\x1a' ? Lines{x119, rest} : Lines{x119, rest + "\n", "A\n"};
            EXPECT_EQ(read_lines(std::string(size, 'x') + end + "A\n"), expected);
        }
    }
}

struct BoundaryCase {
    const char* what;
    std::size_t filler; // bytes of short lines before the tail
    std::string tail;
    Lines tail_lines;
};

TEST_F(TextFile, ReadsAcrossTheBlockBoundary) {
    const std::string spanning = std::string(60, 'b') + "\xff" + std::string(58, 'c');
    // Ten quotes behind a line: enough that the reader takes it in one pass.
    const std::string quote = "DEC      1 2 3 4\n";
    std::string quotes;
    for (int i = 0; i < 10; ++i)
        quotes += quote;
    auto with_quotes = [&](Lines lines) {
        lines.insert(lines.end(), 10, quote);
        return lines;
    };
    const BoundaryCase cases[] = {
        {"CR and LF on either side",
         block - 36,
         std::string(35, 'a') + "\r\nafter\n",
         {std::string(35, 'a') + "\n", "after\n"}},
        {"a line of 119 across it, then Ctrl-Z",
         block - 40,
         std::string(60, 'b') + "\r\xff" + std::string(58, 'c') + "\nafter\n\x1anever\n",
         {spanning, "\n", "after\n"}},
        {"Ctrl-Z as the first byte of the second block", block, "\x1anever\n", {}},
        {"Ctrl-Z as the last byte of the first block", block - 1, "\x1anever\n", {}},
        {"Ctrl-Z that a LF follows, quotes behind it",
         block / 2,
         "IBM 1\n\x1a\n" + quotes,
         {"IBM 1\n"}},
        {"Ctrl-Z and LF first in the second block", block, "\x1a\n" + quotes, {}},
        {"CR that begins a line", block / 2, "IBM 1\n\rIBM 2\n" + quotes,
         with_quotes({"IBM 1\n", "IBM 2\n"})},
        {"CR that begins a line as the block's last byte", block - 1, "\rIBM 2\n" + quotes,
         with_quotes({"IBM 2\n"})},
        // The second read brings one byte, the last digit of the close.
        {"one byte in the second block",
         block - 18,
         "IBM      1 2 3 4.55",
         {"IBM      1 2 3 4.55"}},
    };
    for (const BoundaryCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes;
        Lines lines;
        for (int i = 0; bytes.size() < c.filler; ++i) {
            std::string line = std::to_string(i) + std::string(99, '.');
            line.resize(std::min<std::size_t>(99, c.filler - bytes.size() - 1));
            bytes += line + "\n";
            lines.push_back(line + "\n");
        }
        ASSERT_EQ(bytes.size(), c.filler);
        bytes += c.tail;
        lines.insert(lines.end(), c.tail_lines.begin(), c.tail_lines.end());
        EXPECT_EQ(read_lines(bytes), lines);
    }
}

// The next clean line of the block, at the level that runs; the line's
// text, or nothing where the cursor declines it.
std::size_t next_clean(BlockLines& lines) {
    return at_run_level([](auto level, BlockLines* at) { return next_clean_line<120>(level, *at); },
                        &lines);
}

// The lines of bytes as the block path reads them: each clean line where
// it stands, with its LF, then the declined one through read_line, and so
// on; the same lines, one for one, as read_line alone reads.
TEST_F(TextFile, CleanLinesAreTheLinesReadLineDeliversUnchanged) {
    std::mt19937_64 random(23);
    const char alphabet[] = "ab 19.\r\r\n\n\n\n\n\x1a";
    std::vector<std::string> inputs = {"",
                                       "A\n",
                                       std::string(300, 'x'),
                                       std::string(118, 'x') + "\n" + std::string(200, 'y'),
                                       std::string(119, 'x') + "\r\n" + std::string(200, 'y'),
                                       "L\nA\0B\n" + std::string(200, 'z') + "\n"};
    for (int i = 0; i < 150; ++i) {
        std::string bytes;
        const std::size_t lines = random() % 40;
        for (std::size_t n = 0; n < lines; ++n) {
            bytes.append(random() % 130, 'q');
            for (std::size_t k = random() % 3; k > 0; --k)
                bytes += alphabet[random() % (sizeof alphabet - 1)];
            bytes += random() % 4 == 0 ? "\r\n" : "\n";
        }
        inputs.push_back(bytes);
    }
    inputs.push_back(std::string(block - 5, 'x') + "\n" + std::string(300, 'y') + "\n");
    for (Level level : prixfer::test::levels_here()) {
        SCOPED_TRACE(level_name(level));
        prixfer::test::AtLevel at(level);
        for (const std::string& bytes : inputs) {
            const std::string name = put_file(bytes);
            auto f = std::make_unique<File>();
            ASSERT_TRUE(open_read(*f, name.c_str()));
            Lines got;
            std::array<char, 120> line;
            for (;;) {
                BlockLines lines = block_lines(*f);
                for (const char* p = lines.at;; p = lines.at) {
                    const std::size_t k = next_clean(lines);
                    if (k == no_clean_line)
                        break;
                    got.push_back(std::string(p, k) + "\n");
                }
                take_lines(*f, lines);
                const std::size_t n = read_line(*f, line);
                if (n == 0)
                    break;
                got.emplace_back(line.data(), n);
            }
            EXPECT_TRUE(close(*f));
            ASSERT_EQ(got, read_lines(bytes)) << bytes;
        }
    }
}

// Which lines the cursor takes: the line after a first one that read_line
// takes, with enough of the block after it.
TEST_F(TextFile, CursorTakesOnlyLinesThatNeedNoTextModeRule) {
    struct Case {
        std::string line;
        std::size_t size; // no_clean_line where declined
    };
    const Case cases[] = {
        {"A 1 2 3 4\n", 9},
        {"A\r\n", 1},
        {"\n", 0},
        {"A\rB\n", no_clean_line},                 // a CR that read_line drops
        {std::string("A\0B\n", 4), no_clean_line}, // a NUL the line buffer cannot hold
        {"A\x1a"
         "B\n",
         no_clean_line},                     // the end of the data
        {std::string(118, 'x') + "\n", 118}, // with its LF, 119 characters
        {std::string(118, 'x') + "\r\n", 118},
        {std::string(119, 'x') + "\n", no_clean_line}, // read_line cuts it
        {"A\r", no_clean_line},                        // a CR at the end of the window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.line));
        const std::string name = put_file("H\n" + c.line + std::string(200, 'y'));
        auto f = std::make_unique<File>();
        ASSERT_TRUE(open_read(*f, name.c_str()));
        std::array<char, 120> line;
        ASSERT_EQ(read_line(*f, line), 2u);
        BlockLines lines = block_lines(*f);
        EXPECT_EQ(next_clean(lines), c.size);
        // A line at the block's end is left to read_line.
        const std::string tail = put_file("H\n" + c.line);
        ASSERT_TRUE(close(*f));
        ASSERT_TRUE(open_read(*f, tail.c_str()));
        ASSERT_EQ(read_line(*f, line), 2u);
        lines = block_lines(*f);
        EXPECT_EQ(next_clean(lines), no_clean_line);
        EXPECT_TRUE(close(*f));
    }
}

struct WriteCase {
    const char* what;
    std::vector<std::string> texts;
    std::string bytes;
};

TEST_F(TextFile, WritesEachLfAsCrLf) {
    const std::string high = all_high_bytes();
    const WriteCase cases[] = {
        {"nothing", {}, ""},
        {"empty text", {""}, ""},
        {"lines", {"\"IBM\",101.250\n", "\"DEC\",5.000\n"}, "\"IBM\",101.250\r\n\"DEC\",5.000\r\n"},
        {"no LF at the end", {"a\nb"}, "a\r\nb"},
        {"LF alone", {"\n\n"}, "\r\n\r\n"},
        {"CR, Ctrl-Z, NUL, tab unchanged",
         {std::string("a\rb\x1a\0\t\n", 7)},
         std::string("a\rb\x1a\0\t\r\n", 8)},
        {"CR LF becomes CR CR LF", {"a\r\n"}, "a\r\r\n"},
        {"bytes 128 to 255", {high + "\n"}, high + "\r\n"},
        {"pieces of a line", {"IBM", "      ", "closed", "\n"}, "IBM      closed\r\n"},
        {"pieces of 7, 8, 15, 16 and 23 bytes",
         {"QUOTES.", "12345678", "abcdefghijklmno", "ABCDEFGHIJKLMNOP", "12345678901234567890123"},
         "QUOTES.12345678abcdefghijklmnoABCDEFGHIJKLMNOP12345678901234567890123"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(written(c.texts), c.bytes);
    }
}

TEST_F(TextFile, WritesMoreThanItsBuffer) {
    std::vector<std::string> texts;
    std::string expected;
    for (int i = 0; i < 30000; ++i) {
        texts.push_back(std::to_string(i) + "\n");
        expected += std::to_string(i) + "\r\n";
    }
    texts.push_back(std::string(block, '\n'));
    for (std::size_t i = 0; i < block; ++i)
        expected += "\r\n";
    EXPECT_EQ(written(texts), expected);
}

// write_line puts a whole line in the buffer or writes the buffer out
// first; a line longer than the buffer goes out in pieces. Lines of 1 to
// 97 bytes land the buffer's end at every place within a line and its CR LF.
TEST_F(TextFile, WritesLinesWithTheirLineEnd) {
    const std::string name = dir_.at("file");
    auto f = std::make_unique<File>();
    ASSERT_TRUE(open_write(*f, name.c_str()));
    std::string expected;
    auto line = [&](const std::string& text) {
        write_line(*f, text);
        expected += text + "\r\n";
    };
    line("");
    for (std::size_t i = 0; expected.size() < 3 * block; ++i)
        line(std::string(1 + i % 97, static_cast<char>('a' + i % 26)));
    line(std::string(block - 2, 'x'));
    line(std::string(block - 1, 'y'));
    line(std::string(block + 5, 'z'));
    write(*f, "end\n");
    expected += "end\r\n";
    ASSERT_TRUE(close(*f));
    EXPECT_EQ(file_bytes(), expected);
}

TEST_F(TextFile, OpenWriteCreatesOrEmptiesAFile) {
    EXPECT_EQ(written({}), ""); // created
    put_file("old contents\r\nof the file\r\n");
    EXPECT_EQ(written({"new\n"}), "new\r\n");
    put_file("old contents\r\n");
    EXPECT_EQ(written({}), "");
}

TEST_F(TextFile, OpenWriteRefusesAReadOnlyFile) {
    // Refused also when the tests run as root, who could write it.
    const std::string name = put_file("kept\r\n");
    fs::permissions(name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    auto f = std::make_unique<File>();
    EXPECT_FALSE(open_write(*f, name.c_str()));
    fs::permissions(name, fs::perms::owner_all);
    EXPECT_EQ(file_bytes(), "kept\r\n");
}

TEST_F(TextFile, OpenReadFailsForAMissingFileOrADirectory) {
    auto f = std::make_unique<File>();
    EXPECT_FALSE(open_read(*f, dir_.at("missing").c_str()));
    EXPECT_FALSE(open_read(*f, dir_.path().c_str()));
}

// Standard output is written through on a terminal and on every character
// device but the null device, which nobody sees: that one is buffered as a
// file is, so that a quiet run costs no more than one to a file.
TEST_F(TextFile, StandardOutputIsBufferedOnTheNullDeviceAndOnFiles) {
    struct Case {
        std::string where;
        bool unbuffered;
    };
    const std::vector<Case> cases = {
        {put_file(""), false},
#ifdef _WIN32
        {"NUL", false},
#else
        {"/dev/null", false},  {"/dev/zero", true}, {"/dev/full", true}, {"/dev/tty", true},
#endif
    };
    std::fflush(stdout);
    const int saved = ::dup(1);
    ASSERT_GE(saved, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        // Read-only: the descriptor is only looked at, so nothing that the
        // code under test might write can reach a device of the machine.
        const int fd = ::open(c.where.c_str(), O_RDONLY);
        if (fd < 0 && c.where == "/dev/tty")
            continue; // no controlling terminal here
        ASSERT_GE(fd, 0);
        ASSERT_NE(::dup2(fd, 1), -1); // 0 on Windows, 1 elsewhere
        ::close(fd);
        auto f = std::make_unique<File>();
        open_stdout(*f);
        const bool unbuffered = f->own.unbuffered;
        ::dup2(saved, 1);
        EXPECT_EQ(unbuffered, c.unbuffered);
    }
    ::close(saved);
}

} // namespace
} // namespace prixfer::platform
