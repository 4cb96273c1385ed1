// The question's answer and the overwrite question, on a host of files in
// memory whose keyboard gives the keys a case sets: what each key does,
// what reaches the console and standard output, and which keys are left.
#include "platform/fake_host.h"
#include "platform/platform.h"
#include "support/texts.h"
#include "util/ask_yes_no.h"
#include "util/ok_to_write.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using prixfer::MayWrite;

class Question : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }
    void TearDown() override { fake::reset(); }
};

// Y and N in either case answer at once, shown in capitals; every other
// key, the interrupt character, an extended key (0 and its scan code) and
// bytes of 128 and above included, rings the bell and is not an answer;
// no key at all is N, without a word. Keys after the answer stay unread.
TEST_F(Question, EachKeyAnswersOrRingsTheBell) {
    struct Case {
        std::string keys;
        int answer;
        std::string console;
        std::string left;
    };
    const Case cases[] = {
        {"y", 1, "Y", ""},
        {"Y", 1, "Y", ""},
        {"n", 0, "N", ""},
        {"N", 0, "N", ""},
        {"", 0, "", ""},
        {"yn", 1, "Y", "n"},
        {"Ny", 0, "N", "y"},
        {"x\x03y", 1, "\a\aY", ""},
        {std::string("\0;n", 3), 0, "\a\aN", ""},
        {"\xff\x80 \r\ny", 1, "\a\a\a\a\aY", ""},
        {"jJoO", 0, "\a\a\a\a", ""}, // then no key can come
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys));
        fake::reset();
        fake::host().keys = c.keys;
        EXPECT_EQ(prixfer::ask_yes_no(), c.answer);
        EXPECT_EQ(fake::host().console, c.console);
        EXPECT_EQ(fake::host().keys, c.left);
        EXPECT_EQ(fake::host().out, "") << "nothing on standard output";
    }
}

// A missing name is written without a question and without a key read; an
// existing one is asked about on standard output, named as given, and the
// answer decides.
TEST_F(Question, OnlyAnExistingFileIsAskedAbout) {
    struct Case {
        const char* what;
        bool exists;
        std::string keys;
        MayWrite answer;
        std::string console;
        std::string left;
    };
    const Case cases[] = {
        {"missing", false, "n", MayWrite::new_file, "", "n"},
        {"there, Y", true, "y", MayWrite::replace, "Y", ""},
        {"there, N", true, "n", MayWrite::no, "N", ""},
        {"there, a wrong key first", true, "?y", MayWrite::replace, "\aY", ""},
        {"there, no key", true, "", MayWrite::no, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake::reset();
        if (c.exists)
            fake::host().files["data/Q.PX"] = "old";
        fake::host().keys = c.keys;
        auto std_out = std::make_unique<prixfer::platform::File>();
        prixfer::platform::open_stdout(*std_out);
        EXPECT_EQ(prixfer::ok_to_write("data/Q.PX", *std_out), c.answer);
        // The prompt is out before the key is awaited, whatever is buffered.
        EXPECT_EQ(fake::host().out, c.exists ? test::crlf(test::prompt("data/Q.PX")) : "");
        EXPECT_EQ(fake::host().console, c.console);
        EXPECT_EQ(fake::host().keys, c.left);
        EXPECT_TRUE(prixfer::platform::close(*std_out));
    }
}

} // namespace
