// A run on a host of files in memory whose opens, reads, writes and closes
// fail where a case says: each failure is reported once, with the status,
// and the input is kept under -D unless the run succeeded in every part.
#include "platform/fake_host.h"
#include "platform/platform.h"
#include "support/inputs.h"
#include "support/texts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <string>

namespace {

using test::banner;
using test::crlf;
using Files = std::map<std::string, std::string>;

using test::ibm;
using test::ibm_out;
using test::old_px;
using test::xom_out;
const std::string head = crlf(std::string(banner) + "\n");
const std::string echo = crlf(test::ibm_echo);
const std::string done = crlf(test::summary(1, "IN.PX"));

class RunFaults : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }
    void TearDown() override { fake::reset(); }
};

TEST_F(RunFaults, EachFailureIsReportedOnceAndKeepsTheInput) {
    struct Case {
        const char* what;
        std::function<void(fake::Host&)> setup;
        std::string out; // standard output
        int status;
        Files files; // after the run
        std::string console = "";
    };
    const Case cases[] = {
        {"no failure", [](fake::Host&) {}, head + echo + done, 0, {{"IN.PX", ibm_out}}},
        {"the input's first read fails",
         [](fake::Host& h) { h.faults["IN.RAW"].reads_ok = 0; },
         head + crlf("Can't read input file: IN.RAW.\n"),
         1,
         {{"IN.RAW", ibm}}},
        {"the input's read after its quote fails",
         [](fake::Host& h) { h.faults["IN.RAW"].reads_ok = 1; },
         head + echo + crlf("Can't read input file: IN.RAW.\n"),
         1,
         {{"IN.RAW", ibm}}},
        {"the output's write fails",
         [](fake::Host& h) { h.faults["IN.PX"].writes_ok = 0; },
         head + echo + crlf("Can't write output file: IN.PX.\n"),
         1,
         {{"IN.RAW", ibm}}},
        // A write that takes part of its bytes is followed by one for the rest.
        {"every write is short",
         [](fake::Host& h) { h.most_written = 3; },
         head + echo + done,
         0,
         {{"IN.PX", ibm_out}}},
        {"the output's write fails after a short one",
         [](fake::Host& h) {
             h.most_written = 4;
             h.faults["IN.PX"].writes_ok = 1;
         },
         head + echo + crlf("Can't write output file: IN.PX.\n"),
         1,
         {{"IN.RAW", ibm}}},
        {"the output's close fails",
         [](fake::Host& h) { h.faults["IN.PX"].close = true; },
         head + echo + crlf("Can't write output file: IN.PX.\n"),
         1,
         {{"IN.RAW", ibm}}},
        {"the output's sync fails",
         [](fake::Host& h) { h.faults["IN.PX"].sync = true; },
         head + echo + crlf("Can't write output file: IN.PX.\n"),
         1,
         {{"IN.RAW", ibm}}},
        {"the input's close fails",
         [](fake::Host& h) { h.faults["IN.RAW"].close = true; },
         head + echo + crlf("Can't read input file: IN.RAW.\n"),
         1,
         {{"IN.RAW", ibm}}},
        // Standard output's failure cannot be reported there; the price
        // file is still completed.
        {"standard output, a file, cannot be written",
         [](fake::Host& h) { h.out_faults.writes_ok = 0; },
         "",
         1,
         {{"IN.PX", ibm_out}, {"IN.RAW", ibm}}},
        // Its last bytes go out before the input may go; it is closed
        // only after the deletion, which it may still have to report.
        {"standard output's close fails",
         [](fake::Host& h) { h.out_faults.close = true; },
         head + echo + done,
         1,
         {{"IN.PX", ibm_out}}},
        {"standard output, a terminal, fails after the banner",
         [](fake::Host& h) {
             h.out_is_device = true;
             h.out_faults.writes_ok = 1;
         },
         crlf(std::string(banner)),
         1,
         {{"IN.PX", ibm_out}, {"IN.RAW", ibm}}},
        {"the input does not open",
         [](fake::Host& h) { h.faults["IN.RAW"].open = true; },
         crlf(std::string(banner) + "Can't open input file: IN.RAW.\n" + std::string(test::usage)),
         1,
         {{"IN.RAW", ibm}}},
        {"the output does not open",
         [](fake::Host& h) { h.faults["IN.PX"].open = true; },
         head + crlf("Can't open output file: IN.PX.\n"),
         1,
         {{"IN.RAW", ibm}}},
        // Another program's file, made after the test found none, is
        // neither emptied nor written.
        {"the output appears after the test",
         [](fake::Host& h) {
             h.made_before_open = {{"IN.PX", old_px}};
         },
         head + crlf("Can't open output file: IN.PX.\n"),
         1,
         {{"IN.PX", old_px}, {"IN.RAW", ibm}}},
        {"the output asked about, replaced after Y",
         [](fake::Host& h) {
             h.files["IN.PX"] = old_px;
             h.keys = std::string("y");
         },
         crlf(std::string(banner) + test::prompt("IN.PX")) + crlf("\n") + echo + done,
         0,
         {{"IN.PX", ibm_out}},
         "Y"},
        // Another program's file, put under the name during the run, keeps
        // it: the new file is not given the name, nor the old replaced.
        {"the new name taken before the file gets it",
         [](fake::Host& h) {
             h.made_before_finish = {{"IN.PX", old_px}};
         },
         head + echo + crlf("Can't write output file: IN.PX.\n"),
         1,
         {{"IN.PX", old_px}, {"IN.RAW", ibm}}},
        {"the replaced file displaced before the rename",
         [](fake::Host& h) {
             h.files["IN.PX"] = old_px;
             h.keys = std::string("y");
             h.made_before_finish = {{"IN.PX", "\"NEW\",2.000\r\n"}};
         },
         crlf(std::string(banner) + test::prompt("IN.PX")) + crlf("\n") + echo +
             crlf("Can't write output file: IN.PX.\n"),
         1,
         {{"IN.PX", "\"NEW\",2.000\r\n"}, {"IN.RAW", ibm}},
         "Y"},
        // In place, the old prices gone: said so, and the input kept.
        {"the directory's sync fails once the file is in place",
         [](fake::Host& h) { h.faults["IN.PX"].sync_dir = true; },
         head + echo + done + crlf("Output file written, but its directory not synced: IN.PX.\n"),
         1,
         {{"IN.PX", ibm_out}, {"IN.RAW", ibm}}},
        {"no second descriptor of the input to read it again",
         [](fake::Host& h) { h.faults["IN.RAW"].second_fd = true; },
         head + echo + done + crlf("Input file changed during conversion, not deleted: IN.RAW.\n"),
         1,
         {{"IN.PX", ibm_out}, {"IN.RAW", ibm}}},
        {"the input's second read fails",
         [](fake::Host& h) { h.faults["IN.RAW"].reread = true; },
         head + echo + done + crlf("Input file changed during conversion, not deleted: IN.RAW.\n"),
         1,
         {{"IN.PX", ibm_out}, {"IN.RAW", ibm}}},
        // A rewrite that leaves the size and the times as they were, as
        // whole-second times can, or a page already dirtied through a
        // shared mapping changed again, which moves no time even where
        // times are kept to the nanosecond: seen only by reading the bytes
        // again, which is done wherever the input is.
        {"the input rewritten at its size, its times unchanged",
         [](fake::Host& h) {
             h.before_read = [&h](const std::string& name, int reads) {
                 if (name == "IN.RAW" && reads == 1)
                     h.files["IN.RAW"] = test::quote_line("IBM", "101.375");
             };
         },
         head + echo + done + crlf("Input file changed during conversion, not deleted: IN.RAW.\n"),
         1,
         {{"IN.PX", ibm_out}, {"IN.RAW", test::quote_line("IBM", "101.375")}}},
        // The input is gone or stays where the system refuses its deletion
        // (a directory that refuses it, a read-only file on Windows, a name
        // mounted over): said after the summary, the price file complete.
        {"the input's deletion fails",
         [](fake::Host& h) { h.faults["IN.RAW"].remove = true; },
         head + echo + done + crlf("Can't delete input file: IN.RAW.\n"),
         1,
         {{"IN.PX", ibm_out}, {"IN.RAW", ibm}}},
        // Everything before it reached standard output first, whole.
        {"the input's deletion fails, standard output a terminal",
         [](fake::Host& h) {
             h.out_is_device = true;
             h.faults["IN.RAW"].remove = true;
         },
         head + echo + done + crlf("Can't delete input file: IN.RAW.\n"),
         1,
         {{"IN.PX", ibm_out}, {"IN.RAW", ibm}}},
        // Another run holds the old file's lock, between its check of the
        // name and its rename, for longer than this one waits: this run
        // fails, its file gone, the input kept.
        {"the replaced file's lock held by another run",
         [](fake::Host& h) {
             h.files["IN.PX"] = old_px;
             h.keys = std::string("y");
             h.locked.insert("IN.PX");
         },
         crlf(std::string(banner) + test::prompt("IN.PX")) + crlf("\n") + echo +
             crlf("Can't write output file: IN.PX.\n"),
         1,
         {{"IN.PX", old_px}, {"IN.RAW", ibm}},
         "Y"},
        // The user was asked about one file; by the key, the name holds
        // another (another run's price file), or the same one written
        // since: neither is the file the user agreed to replace.
        {"the output's name given another file during the question",
         [](fake::Host& h) {
             h.files["IN.PX"] = old_px;
             h.keys = std::string("y");
             h.made_before_open = {"IN.PX", xom_out};
         },
         crlf(std::string(banner) + test::prompt("IN.PX") + "\n" +
              "Can't open output file: IN.PX.\n"),
         1,
         {{"IN.PX", xom_out}, {"IN.RAW", ibm}},
         "Y"},
        {"the output written during the question",
         [](fake::Host& h) {
             h.files["IN.PX"] = old_px;
             h.keys = std::string("y");
             h.before_output_open = [](fake::Host& later) { later.files["IN.PX"] += xom_out; };
         },
         crlf(std::string(banner) + test::prompt("IN.PX") + "\n" +
              "Can't open output file: IN.PX.\n"),
         1,
         {{"IN.PX", old_px + xom_out}, {"IN.RAW", ibm}},
         "Y"},
        // A dangling link asked about: its target, made by another
        // program during the question, is no file the user was asked about.
        {"a dangling link's target made during the question",
         [](fake::Host& h) {
             h.symlinks["IN.PX"] = "T.PX";
             h.keys = std::string("y");
             h.before_output_open = [](fake::Host& later) { later.files["T.PX"] = xom_out; };
         },
         crlf(std::string(banner) + test::prompt("IN.PX") + "\n" +
              "Can't open output file: IN.PX.\n"),
         1,
         {{"IN.RAW", ibm}, {"T.PX", xom_out}},
         "Y"},
        // Another run writes the same file in place: this one does not
        // empty it under that run, and is refused.
        {"a file to write in place that another run is writing",
         [](fake::Host& h) {
             h.files["IN.PX"] = old_px;
             h.files["OTHER.PX"] = old_px;
             h.hard_links["OTHER.PX"] = "IN.PX";
             h.keys = std::string("y");
             h.locked.insert("IN.PX");
         },
         crlf(std::string(banner) + test::prompt("IN.PX") + "\n" +
              "Can't open output file: IN.PX.\n"),
         1,
         {{"IN.PX", old_px}, {"IN.RAW", ibm}, {"OTHER.PX", old_px}},
         "Y"},
        // A run of this program wrote the old file in place while this one
        // converted (as another user, whose file cannot be replaced):
        // renamed over, those prices would be lost, and this run's user
        // never saw them. The rename is refused under the lock.
        {"the old file written in place by another run during the conversion",
         [](fake::Host& h) {
             h.files["IN.PX"] = old_px;
             h.keys = std::string("y");
             h.before_read = [&h](const std::string& name, int reads) {
                 if (name == "IN.RAW" && reads == 1)
                     h.files["IN.PX"] += xom_out;
             };
         },
         crlf(std::string(banner) + test::prompt("IN.PX")) + crlf("\n") + echo +
             crlf("Can't write output file: IN.PX.\n"),
         1,
         {{"IN.PX", old_px + xom_out}, {"IN.RAW", ibm}},
         "Y"},
        {"the output asked about, read-only",
         [](fake::Host& h) {
             h.files["IN.PX"] = old_px;
             h.read_only["IN.PX"] = true;
             h.keys = std::string("y");
         },
         crlf(std::string(banner) + test::prompt("IN.PX") + "\n" +
              "Can't open output file: IN.PX.\n"),
         1,
         {{"IN.PX", old_px}, {"IN.RAW", ibm}},
         "Y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fake::Outcome o = fake::run_on({{"IN.RAW", ibm}}, {"-D", "IN.RAW"}, c.setup);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.files, c.files);
        EXPECT_EQ(o.console, c.console);
    }
}

// A failed write stops the conversion: the lines after it are not read.
TEST_F(RunFaults, FailedWriteOfTheOutputStopsTheConversion) {
    // Three blocks of prices, whatever the block's size.
    const std::size_t lines = 3 * prixfer::platform::block_size / ibm_out.size() + 1;
    std::string input;
    for (std::size_t i = 0; i < lines; ++i)
        input += ibm;
    fake::Outcome o = fake::run_on({{"IN.RAW", input}}, {"-D", "IN.RAW"}, [](fake::Host& h) {
        h.faults["IN.PX"].writes_ok = 1; // one block goes out
    });
    EXPECT_EQ(o.status, 1);
    const std::string& out = o.out;
    const std::string message = crlf("Can't write output file: IN.PX.\n");
    ASSERT_GT(out.size(), message.size());
    EXPECT_EQ(out.find(message), out.size() - message.size()) << "reported once, at the end";
    std::size_t echoes = (out.size() - head.size() - message.size()) / echo.size();
    EXPECT_LT(echoes, lines);
    // More than the lines of the block that went out and the one whose write
    // sent it.
    EXPECT_GT(echoes, prixfer::platform::block_size / ibm_out.size() + 1);
    EXPECT_TRUE(o.files["IN.RAW"] == input);
}

// The hash of the bytes read is the same however the reads cut them: an
// unchanged input is deleted when the reads of the conversion and those of
// the second read come in pieces of other sizes, mid-line and mid-block.
TEST_F(RunFaults, UnchangedInputReadInPiecesOfAnySizeIsDeleted) {
    std::string input;
    for (int i = 0; i < 6; ++i)
        input += ibm + test::quote_line("XOM", "53.875", "3/15");
    struct Case {
        std::size_t first;  // the most bytes a read of the conversion brings; 0: all
        std::size_t second; // the same for the second read
    };
    const Case cases[] = {{1, 0},  {31, 0},  {97, 0},  {100, 0}, {0, 1},   {0, 31},
                          {0, 97}, {0, 100}, {31, 97}, {97, 31}, {1, 100}, {100, 1}};
    const fake::Outcome whole = fake::run_on({{"IN.RAW", input}}, {"-D", "IN.RAW"});
    ASSERT_EQ(whole.status, 0);
    ASSERT_EQ(whole.files.count("IN.RAW"), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE("reads of " + std::to_string(c.first) + ", read again in " +
                     std::to_string(c.second));
        const fake::Outcome o =
            fake::run_on({{"IN.RAW", input}}, {"-D", "IN.RAW"}, [&](fake::Host& h) {
                h.most_read = c.first;
                h.most_reread = c.second;
            });
        EXPECT_EQ(o, whole);
    }
}

// The output's name changed during the question to name the input, by a
// hard link or a symbolic link: the open finds the input file itself, and
// refuses it before anything is emptied, written or deleted. The check
// before the question saw another file.
TEST_F(RunFaults, OutputRelinkedToTheInputDuringTheQuestionIsRefused) {
    struct Case {
        const char* what;
        std::function<void(fake::Host&)> relink;
        Files files; // after the run
        Files links; // the symbolic links after the run
    };
    const Case cases[] = {
        {"a hard link",
         [](fake::Host&) { fake::link_name("OUT.PX", "IN.RAW"); },
         {{"IN.RAW", ibm}, {"OUT.PX", ibm}},
         {}},
        {"a symbolic link",
         [](fake::Host& h) {
             h.files.erase("OUT.PX");
             h.symlinks["OUT.PX"] = "IN.RAW";
         },
         {{"IN.RAW", ibm}},
         {{"OUT.PX", "IN.RAW"}}},
    };
    for (const Case& c : cases)
        for (bool delete_input : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (delete_input ? ", -D" : ""));
            std::vector<std::string> args{"IN.RAW", "OUT.PX"};
            if (delete_input)
                args.push_back("-D");
            const fake::Outcome o =
                fake::run_on({{"IN.RAW", ibm}, {"OUT.PX", old_px}}, args, [&](fake::Host& h) {
                    h.keys = std::string("y");
                    h.before_output_open = c.relink;
                });
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.out, crlf(std::string(banner) + test::prompt("OUT.PX") + "\n" +
                                  "Output file is the input file: OUT.PX.\n"));
            EXPECT_EQ(o.files, c.files);
            EXPECT_EQ(o.symlinks, c.links);
            EXPECT_EQ(o.console, "Y");
        }
}

// A file written in place has given up its old bytes at the open: a run
// that fails after it leaves it cut, and says so, on the write path, the
// close and the read-failure path; a replacement leaves the old file as
// it was, "Can't write output file" alone.
TEST_F(RunFaults, OutputWrittenInPlaceLeftCutIsSaidSo) {
    const std::string incomplete = crlf("Can't write output file, left incomplete: IN.PX.\n");
    const std::string not_written = crlf("Can't write output file: IN.PX.\n");
    const std::string not_read = crlf("Can't read input file: IN.RAW.\n");
    struct Case {
        const char* what;
        std::function<void(fake::Host&)> fail;
        std::string replaced; // what a replacement says after the echo
        std::string in_place; // what a file written in place says
    };
    const Case cases[] = {
        {"the write failing", [](fake::Host& h) { h.faults["IN.PX"].writes_ok = 0; }, not_written,
         incomplete},
        {"the close failing", [](fake::Host& h) { h.faults["IN.PX"].close = true; }, not_written,
         incomplete},
        {"the sync failing", [](fake::Host& h) { h.faults["IN.PX"].sync = true; }, not_written,
         incomplete},
        {"the input's read failing", [](fake::Host& h) { h.faults["IN.RAW"].reads_ok = 1; },
         not_read, not_read + incomplete},
    };
    for (const Case& c : cases)
        for (bool in_place : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (in_place ? ", in place" : ", a replacement"));
            Files files{{"IN.RAW", ibm}, {"IN.PX", old_px}};
            if (in_place)
                files["OTHER.PX"] = old_px;
            const fake::Outcome o = fake::run_on(files, {"-D", "IN.RAW"}, [&](fake::Host& h) {
                h.keys = std::string("y");
                if (in_place)
                    h.hard_links["OTHER.PX"] = "IN.PX";
                c.fail(h);
            });
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.out, crlf(std::string(banner) + test::prompt("IN.PX")) + crlf("\n") + echo +
                                 (in_place ? c.in_place : c.replaced));
            EXPECT_EQ(o.files.at("IN.RAW"), ibm);
            if (!in_place) {
                EXPECT_EQ(o.files.at("IN.PX"), old_px);
            }
        }
}

// Where names tell case apart: the one file whose name differs only in
// case is read, and deleted under -D; a failed deletion names it so.
TEST_F(RunFaults, InputNameInOtherLettersNamesTheFileThatIsThere) {
    const fake::Outcome o =
        fake::run_on({{"data/Quotes.raw", ibm}, {"data/other.raw", ibm}}, {"data/quotes", "-D"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, head + echo + crlf(test::summary(1, "data/QUOTES.PX")));
    EXPECT_EQ(o.files, (Files{{"data/QUOTES.PX", ibm_out}, {"data/other.raw", ibm}}));

    const fake::Outcome kept =
        fake::run_on({{"data/Quotes.raw", ibm}}, {"data/quotes", "-D"},
                     [](fake::Host& h) { h.faults["data/Quotes.raw"].remove = true; });
    EXPECT_EQ(kept.status, 1);
    EXPECT_EQ(kept.out, head + echo + crlf(test::summary(1, "data/QUOTES.PX")) +
                            crlf("Can't delete input file: data/Quotes.raw.\n"));
    EXPECT_EQ(kept.files, (Files{{"data/QUOTES.PX", ibm_out}, {"data/Quotes.raw", ibm}}));
}

} // namespace

// The ways a price file is made, each run with every primitive of the host
// failing in turn (tests/platform/fake_host.h), the first call, the second
// and so on until the run makes no more: once, as a call to make again,
// which must change nothing, and once for good. A lasting failure either
// changes nothing (a call whose answer the run does not need, such as the
// close of the old file kept) or fails the run, reported once, with status
// 1 and the input kept: the old price file as it was, or none at all; a
// file that could only be written in place holds its old bytes or a part
// of the new ones; once the price file is in place (its directory's sync,
// the input's second read, standard output), the price file is complete.
namespace {

struct Way {
    const char* what;
    Files files; // beside the input
    std::function<void(fake::Host&)> set;
    std::string price_name = "IN.PX"; // the file that takes the prices
    bool in_place = false;            // its old bytes given up at the open
};

const Way ways[] = {
    {"a new file beside the name", {}, [](fake::Host&) {}},
    {"a new file given its name by a hard link",
     {},
     [](fake::Host& h) { h.no_noreplace_rename = true; }},
    {"a new file given its name once the name is seen free",
     {},
     [](fake::Host& h) {
         h.no_noreplace_rename = true;
         h.no_hard_links = true;
     }},
    {"the name created, its directory refusing the hidden file",
     {},
     [](fake::Host& h) { h.refusing.insert(""); }},
    {"a replacement", {{"IN.PX", old_px}}, [](fake::Host&) {}},
    {"a symbolic link's target replaced",
     {{"T.PX", old_px}},
     [](fake::Host& h) { h.symlinks["IN.PX"] = "T.PX"; },
     "T.PX"},
    {"a dangling link's target made",
     {},
     [](fake::Host& h) { h.symlinks["IN.PX"] = "T.PX"; },
     "T.PX"},
    {"in place: another hard link",
     {{"IN.PX", old_px}, {"OTHER.PX", old_px}},
     [](fake::Host& h) { h.hard_links["OTHER.PX"] = "IN.PX"; },
     "IN.PX",
     true},
    {"in place: mounted over its name",
     {{"IN.PX", old_px}},
     [](fake::Host& h) { h.mounted.insert("IN.PX"); },
     "IN.PX",
     true},
    {"in place: an owner a new file cannot have",
     {{"IN.PX", old_px}},
     [](fake::Host& h) { h.not_owned.insert("IN.PX"); },
     "IN.PX",
     true},
    {"in place: its directory refusing the hidden file",
     {{"IN.PX", old_px}},
     [](fake::Host& h) { h.refusing.insert(""); },
     "IN.PX",
     true},
    {"in place: a device",
     {{"IN.PX", ""}},
     [](fake::Host& h) { h.devices.insert("IN.PX"); },
     "IN.PX",
     true},
    {"in place: a name that opens as a device",
     {{"IN.PX", ""}},
     [](fake::Host& h) {
         h.devices.insert("IN.PX");
         h.seen_as_devices.insert("IN.PX");
     },
     "IN.PX",
     true},
    {"in place: a name the system takes for a device",
     {{"IN.PX", ""}},
     [](fake::Host& h) {
         h.devices.insert("IN.PX");
         h.device_names.insert("IN.PX");
     },
     "IN.PX",
     true},
};

// The files of an outcome without the names that expected lacks: what a
// failed removal leaves.
Files without_leftovers(Files files, const Files& expected) {
    for (auto it = files.begin(); it != files.end();)
        it = expected.count(it->first) != 0 ? std::next(it) : files.erase(it);
    return files;
}

} // namespace

TEST_F(RunFaults, EveryCallFailingInTurnLosesNothing) {
    // Enough quotes for whole lines to be converted where they stand in
    // the block, when a read brings the whole file; seven bytes a read
    // take each line through the line buffer.
    std::string input = test::crlf("Symbol   Vol  Open High Close\n");
    for (int i = 0; i < 4; ++i)
        input += ibm + test::quote_line("XOM", "53.875", "3/15");
    const std::string messages[] = {
        crlf("Can't open input file: IN.RAW.\n"),
        crlf("Can't open output file: IN.PX.\n"),
        crlf("Can't read input file: IN.RAW.\n"),
        crlf("Can't write output file: IN.PX.\n"),
        crlf("Output file written, but its directory not synced: IN.PX.\n"),
        crlf("Input file changed during conversion, not deleted: IN.RAW.\n"),
        crlf("Can't delete input file: IN.RAW.\n"),
        crlf("Can't write output file, left incomplete: IN.PX.\n"),
    };
    const std::string& not_read = messages[2];
    const std::string& not_written = messages[3];
    const std::string& incomplete = messages[7];
    using fake::Outcome;
    const std::string clean_price = fake::run_on({{"IN.RAW", input}}, {"IN.RAW"}).files.at("IN.PX");
    int failures = 0;
    int kinds_reached = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        Files before = way.files;
        before["IN.RAW"] = input;
        auto run = [&](fake::Fault fault, std::size_t most_read, std::size_t most_written) {
            return fake::run_on(before, {"-D", "IN.RAW"}, [&](fake::Host& h) {
                way.set(h);
                h.keys = std::string("y");
                h.fault = fault;
                h.most_read = most_read;
                h.most_reread = most_read;
                h.most_written = most_written;
            });
        };
        const Outcome clean = run({}, 0, 0);
        ASSERT_EQ(clean.status, 0) << clean.out;
        ASSERT_EQ(clean.files.count("IN.RAW"), 0u);
        ASSERT_EQ(fake::holds(), 0);
        const std::string price_file = clean.files.at(way.price_name);
        EXPECT_EQ(price_file, clean_price);
        // In place, the file and its other names take the prices; else a
        // new file has the name.
        Files after = before;
        after.erase("IN.RAW");
        after[way.price_name] = price_file;
        if (after.count("OTHER.PX") != 0)
            after["OTHER.PX"] = price_file;
        EXPECT_EQ(clean.files, after);
        EXPECT_EQ(clean.same.count(way.price_name), way.in_place ? 1u : 0u);
        Files untouched = before;

        // Reads and writes of every short length give the same run.
        for (std::size_t n = 1; n <= input.size(); ++n) {
            SCOPED_TRACE("reads of at most " + std::to_string(n) + " bytes");
            EXPECT_EQ(run({}, n, 0), clean);
        }
        for (std::size_t n = 1; n <= price_file.size(); ++n) {
            SCOPED_TRACE("writes of at most " + std::to_string(n) + " bytes");
            EXPECT_EQ(run({}, 0, n), clean);
        }

        for (fake::Call kind : fake::every_call) {
            bool reached = false;
            for (std::size_t most_read : {std::size_t{7}, std::size_t{0}})
                for (bool lasting : {false, true})
                    for (int nth = 1;; ++nth) {
                        SCOPED_TRACE("reads of " + std::to_string(most_read) + ", call kind " +
                                     std::to_string(static_cast<int>(kind)) + ", call " +
                                     std::to_string(nth) + (lasting ? ", for good" : ", once"));
                        // Short writes: many calls of each.
                        Outcome o = run({kind, nth, lasting}, most_read, 5);
                        if (fake::calls(kind) < nth)
                            break;
                        reached = true;
                        ++failures;
                        EXPECT_EQ(fake::holds(), 0);
                        // A removal that fails leaves what it was to remove.
                        const bool removal = kind == fake::Call::remove && lasting;
                        if (o.status == 0 && removal) {
                            Outcome kept = o;
                            kept.files = without_leftovers(o.files, clean.files);
                            EXPECT_EQ(kept, clean);
                            continue;
                        }
                        if (!lasting || o.status == 0) {
                            EXPECT_EQ(o, clean);
                            continue;
                        }
                        EXPECT_EQ(o.status, 1);
                        EXPECT_EQ(o.symlinks, clean.symlinks);
                        Files files = removal ? without_leftovers(o.files, untouched) : o.files;
                        // Once the price file is in place, only the input
                        // is left to keep.
                        const bool placed = kind == fake::Call::sync_dir ||
                                            kind == fake::Call::reread ||
                                            kind == fake::Call::remove_file ||
                                            fake::struck() == fake::standard_output;
                        // Standard output is closed after the deletion,
                        // every byte of it taken before.
                        const bool deleted =
                            kind == fake::Call::close && fake::struck() == fake::standard_output;
                        if (deleted) {
                            EXPECT_EQ(files, clean.files);
                        } else if (placed) {
                            Files expected = clean.files;
                            expected["IN.RAW"] = input;
                            EXPECT_EQ(files, expected);
                        } else if (way.in_place) {
                            // Its old bytes, or the first of the new ones;
                            // another name of it shows the same.
                            ASSERT_EQ(files.count(way.price_name), 1u);
                            const std::string& got = files.at(way.price_name);
                            EXPECT_TRUE(got == untouched.at(way.price_name) ||
                                        price_file.compare(0, got.size(), got) == 0)
                                << got;
                            for (const auto& [name, bytes] : untouched) {
                                if (name != way.price_name && name != "OTHER.PX") {
                                    EXPECT_EQ(files.at(name), bytes) << name;
                                }
                            }
                            if (files.count("OTHER.PX") != 0) {
                                EXPECT_EQ(files.at("OTHER.PX"), got);
                            }
                            EXPECT_EQ(files.size(), untouched.size());
                        } else {
                            EXPECT_EQ(files, untouched);
                        }
                        if (fake::struck() == fake::standard_output)
                            continue;
                        int reported = 0;
                        for (const std::string& m : messages)
                            if (std::size_t at = o.out.find(m); at != std::string::npos) {
                                ++reported;
                                EXPECT_EQ(o.out.find(m, at + 1), std::string::npos);
                            }
                        // A file written in place and cut is said to be:
                        // "Can't write output file" alone would say the
                        // name holds what it held. A failed read says so
                        // too.
                        const bool cut = way.in_place && !placed &&
                                         o.files.at(way.price_name) != untouched.at(way.price_name);
                        if (cut) {
                            EXPECT_EQ(o.out.find(not_written), std::string::npos) << o.out;
                            EXPECT_NE(o.out.find(incomplete), std::string::npos) << o.out;
                        }
                        if (o.out.find(incomplete) != std::string::npos &&
                            o.out.find(not_read) != std::string::npos)
                            --reported;
                        EXPECT_EQ(reported, 1) << o.out;
                    }
            kinds_reached += reached ? 1 : 0;
        }
    }
    std::printf("[ swept    ] %zu ways, %d of their call kinds reached, %d failed calls\n",
                std::size(ways), kinds_reached, failures);
    EXPECT_GT(failures, 8000);
}
