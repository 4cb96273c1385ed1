// A run on a host of files in memory whose opens, reads, writes and closes
// fail where a case says: each failure is reported once, with the status,
// and the input is kept under -D unless the run succeeded in every part.
#include "platform/fake_host.h"
#include "platform/platform.h"
#include "support/inputs.h"
#include "support/texts.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace {

using test::banner;
using test::crlf;
using Files = std::map<std::string, std::string>;

using test::ibm;
using test::ibm_out;
using test::old_px;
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
         [](fake::Host& h) { h.faults["IN.RAW"].keep = true; },
         head + echo + done + crlf("Input file changed during conversion, not deleted: IN.RAW.\n"),
         1,
         {{"IN.PX", ibm_out}, {"IN.RAW", ibm}}},
        {"the input's second read fails",
         [](fake::Host& h) { h.faults["IN.RAW"].reread = true; },
         head + echo + done + crlf("Input file changed during conversion, not deleted: IN.RAW.\n"),
         1,
         {{"IN.PX", ibm_out}, {"IN.RAW", ibm}}},
        // A rewrite that leaves the size and the times as they were, as
        // whole-second times can: seen only by reading the bytes again.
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
        // A page already dirtied through a shared mapping can change again
        // without moving the times, even where they are kept to the
        // nanosecond: the bytes are read again wherever the input is.
        {"the input changed through a mapping, its times fine and unchanged",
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

// Every read, write, sync, close, rename and open of a run fails in turn,
// the first, the second and so on until the run makes no more: once as a
// call to make again, which must change nothing, and once for good.
// A lasting failure of the input or the price file leaves the input and
// either the old price file as it was or none at all; one of standard
// output leaves the price file complete. The input is kept in both.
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
    };
    using fake::Outcome;
    auto run = [&](bool replacing, fake::Fault fault, std::size_t most_read,
                   std::size_t most_written) {
        Files files{{"IN.RAW", input}};
        if (replacing)
            files["IN.PX"] = old_px;
        return fake::run_on(files, {"-D", "IN.RAW"}, [&](fake::Host& h) {
            if (replacing)
                h.keys = std::string("y");
            h.fault = fault;
            h.most_read = most_read;
            h.most_reread = most_read;
            h.most_written = most_written;
        });
    };
    const fake::Call kinds[] = {fake::Call::open,  fake::Call::read,     fake::Call::write,
                                fake::Call::sync,  fake::Call::close,    fake::Call::rename,
                                fake::Call::link,  fake::Call::sync_dir, fake::Call::reread,
                                fake::Call::remove};
    int failures = 0;
    for (bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing IN.PX" : "a new IN.PX");
        const Outcome clean = run(replacing, {}, 0, 0);
        ASSERT_EQ(clean.status, 0);
        ASSERT_EQ(clean.files.count("IN.RAW"), 0u);
        const std::string price_file = clean.files.at("IN.PX");
        const Files untouched =
            replacing ? Files{{"IN.PX", old_px}, {"IN.RAW", input}} : Files{{"IN.RAW", input}};

        // Reads and writes of every short length give the same run.
        for (std::size_t n = 1; n <= input.size(); ++n) {
            SCOPED_TRACE("reads of at most " + std::to_string(n) + " bytes");
            Outcome o = run(replacing, {}, n, 0);
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(o.out, clean.out);
            EXPECT_EQ(o.files, clean.files);
        }
        for (std::size_t n = 1; n <= price_file.size(); ++n) {
            SCOPED_TRACE("writes of at most " + std::to_string(n) + " bytes");
            Outcome o = run(replacing, {}, 0, n);
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(o.out, clean.out);
            EXPECT_EQ(o.files, clean.files);
        }

        for (std::size_t most_read : {std::size_t{7}, std::size_t{0}})
            for (fake::Call kind : kinds) {
                for (bool lasting : {false, true}) {
                    for (int nth = 1;; ++nth) {
                        SCOPED_TRACE("reads of " + std::to_string(most_read) + ", call kind " +
                                     std::to_string(static_cast<int>(kind)) + ", call " +
                                     std::to_string(nth) + (lasting ? ", for good" : ", once"));
                        // Short writes: many calls of each.
                        Outcome o = run(replacing, {kind, nth, lasting}, most_read, 5);
                        if (fake::calls(kind) < nth)
                            break;
                        ++failures;
                        if (!lasting) {
                            EXPECT_EQ(o.status, 0);
                            EXPECT_EQ(o.out, clean.out);
                            EXPECT_EQ(o.files, clean.files);
                            EXPECT_EQ(o.console, clean.console);
                            continue;
                        }
                        EXPECT_EQ(o.status, 1);
                        // Once the price file is in place, only the input
                        // is left to keep.
                        const bool placed =
                            kind == fake::Call::sync_dir || kind == fake::Call::reread ||
                            kind == fake::Call::remove || fake::struck() == fake::standard_output;
                        // Standard output is closed after the deletion,
                        // every byte of it taken before.
                        const bool deleted =
                            kind == fake::Call::close && fake::struck() == fake::standard_output;
                        if (deleted)
                            EXPECT_EQ(o.files, (Files{{"IN.PX", price_file}}));
                        else if (placed)
                            EXPECT_EQ(o.files, (Files{{"IN.PX", price_file}, {"IN.RAW", input}}));
                        else
                            EXPECT_EQ(o.files, untouched);
                        if (fake::struck() == fake::standard_output)
                            continue;
                        int reported = 0;
                        for (const std::string& m : messages)
                            if (std::size_t at = o.out.find(m); at != std::string::npos) {
                                ++reported;
                                EXPECT_EQ(o.out.find(m, at + 1), std::string::npos);
                            }
                        EXPECT_EQ(reported, 1) << o.out;
                    }
                }
            }
    }
    EXPECT_GT(failures, 100);
}
