#include "convert/command_line.h"
#include "convert/messages.h"
#include "convert/run.h"
#include "support/texts.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

namespace prixfer {
namespace {

const std::string usage = test::crlf(test::usage);
const std::string unknown_flag = "\r\nUnknown flag." + usage;
const std::string too_long = "File name too long: more than 79 characters.\r\n" + usage;

// Standard output as a file in a directory of its own; text() closes it
// and answers every byte written.
class StdOut {
  public:
    StdOut() {
        if (!platform::open_write(file_, dir_.at("stdout").c_str()))
            ADD_FAILURE() << "open " << dir_.at("stdout");
    }
    ~StdOut() { platform::close(file_); }
    StdOut(const StdOut&) = delete;
    StdOut& operator=(const StdOut&) = delete;

    platform::File& file() { return file_; }

    std::string text() {
        EXPECT_TRUE(platform::close(file_));
        return dir_.read("stdout");
    }

  private:
    test::TempDir dir_;
    platform::File file_;
};

struct Parsed {
    std::int16_t answer;
    std::string in_file;
    std::string out_file;
    char delete_flag;
    std::string out; // what reached standard output
};

Parsed parse(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"prixfer"};
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);

    // Both buffers start full of something else: they are made empty first.
    std::array<char, name_size> in_file;
    std::array<char, name_size> out_file;
    in_file.fill('?');
    out_file.fill('?');
    in_file.back() = out_file.back() = '\0';
    char delete_flag = 0;
    StdOut std_out;
    std::int16_t answer =
        parse_args(in_file, out_file, delete_flag, static_cast<int>(argv.size() - 1), argv.data(),
                   std_out.file());
    return {answer, in_file.data(), out_file.data(), delete_flag, std_out.text()};
}

std::string describe(const std::vector<std::string>& args) {
    std::ostringstream out;
    out << "args:";
    for (const std::string& arg : args)
        out << " ["
            << (arg.size() > 20 ? arg.substr(0, 20) + "...(" + std::to_string(arg.size()) + ")"
                                : arg)
            << "]";
    return out.str();
}

const std::string name79(79, 'n');
const std::string name80(80, 'n');
const std::string name4000(4000, 'n');

TEST(ParseArgs, ReadsNamesAndTheDeleteOption) {
    struct Case {
        std::vector<std::string> args;
        std::string in_file;
        std::string out_file;
        char delete_flag;
    };
    const Case cases[] = {
        {{}, "", "", 0},
        {{"IN"}, "IN", "", 0},
        {{"IN", "OUT"}, "IN", "OUT", 0},
        {{"A", "B", "C"}, "A", "C", 0}, // the middle name is dropped
        {{"-D", "IN", "OUT"}, "IN", "OUT", 1},
        {{"IN", "-d", "OUT"}, "IN", "OUT", 1},
        {{"IN", "OUT", "-Delete"}, "IN", "OUT", 1}, // only the second character counts
        {{"-dx", "IN"}, "IN", "", 1},
        {{"-dry-run", "IN"}, "IN", "", 1}, // a word meant otherwise deletes too
        {{"-D"}, "", "", 1},
        {{"/D", "IN"}, "/D", "IN", 0}, // only the minus sign makes an option
        {{"+D", "#D"}, "+D", "#D", 0},
        {{"$d"}, "$d", "", 0},
        {{"  MKT0915.RAW"}, "  MKT0915.RAW", "", 0}, // a leading blank too
        {{"a b*?.raw"}, "a b*?.raw", "", 0},
        {{name79, name79}, name79, name79, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.args));
        Parsed p = parse(c.args);
        EXPECT_EQ(p.answer, 1);
        EXPECT_EQ(p.in_file, c.in_file);
        EXPECT_EQ(p.out_file, c.out_file);
        EXPECT_EQ(p.delete_flag, c.delete_flag);
        EXPECT_EQ(p.out, "");
    }
}

TEST(ParseArgs, RefusesUnknownOptionsAndLongNames) {
    struct Case {
        std::vector<std::string> args;
        const std::string& out; // standard output
    };
    const Case cases[] = {
        {{"-x"}, unknown_flag},
        {{"--"}, unknown_flag},
        {{"-"}, unknown_flag},
        {{"IN", "OUT", "-x"}, unknown_flag},
        {{"-D", "IN", "-"}, unknown_flag},
        // Nothing after the unknown option is read: no second message.
        {{"-x", name80}, unknown_flag},
        {{"-x", "-y"}, unknown_flag},
        {{name80}, too_long},
        {{name4000}, too_long},
        {{"IN", name80}, too_long},
        {{name80, "-x"}, too_long},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.args));
        Parsed p = parse(c.args);
        EXPECT_EQ(p.answer, 0);
        EXPECT_EQ(p.out, c.out);
    }
}

TEST(ParseArgs, DoesNotReadPastAnUnknownOption) {
    Parsed p = parse({"-x", "-D", "IN"});
    EXPECT_EQ(p.answer, 0);
    EXPECT_EQ(p.delete_flag, 0);
    EXPECT_EQ(p.in_file, "");
}

TEST(ShowUsage, PrintsTheFourUsageLines) {
    StdOut std_out;
    show_usage(std_out.file());
    EXPECT_EQ(std_out.text(), usage);
}

TEST(UpcaseAscii, RaisesOnlyTheSmallLettersAToZ) {
    // The small letters, the characters beside them, and bytes of 128 and
    // above, which arrive negative, widened with their sign, and come back
    // unchanged: 225 and 250 are a and z plus 128.
    const std::pair<std::int16_t, std::int16_t> cases[] = {
        {'a', 'A'}, {'m', 'M'}, {'z', 'Z'}, {'`', '`'}, {'{', '{'},
        {'A', 'A'}, {'Z', 'Z'}, {'@', '@'}, {'0', '0'}, {0, 0},
        {127, 127}, {-31, -31}, {-6, -6},   {-1, -1},   {-128, -128},
    };
    for (const auto& [c, upper] : cases)
        EXPECT_EQ(upcase_ascii(c), upper) << "character " << c;
}

} // namespace
} // namespace prixfer
