// Two runs onto one name at once: only one writes it, and the other's
// price file survives whatever becomes of the first.
#include "file_checks.h"
#include "run_program.h"
#include "support/inputs.h"
#include "support/texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace e2e {
namespace {

// Two runs started together onto one new name: only one writes it. The
// other either finds it and asks (and, its standard input at its end,
// declines), or finds it missing and is refused the name once it has been
// taken: at the open, or once converted, as it would give its file the
// name. Without a name that is given only where it is free, both write,
// the second's file over the first's, and neither asks.
TEST(TwoRuns, OntoOneNewNameOnlyOneWritesIt) {
    TempDir dir;
    const std::string outs[2] = {crlf("\"ONE\",1.000\n"), crlf("\"TWO\",2.000\n")};
    dir.write("S1.RAW", quote_line("ONE", "1.000"));
    dir.write("S2.RAW", quote_line("TWO", "2.000"));
    const std::string refused =
        crlf(std::string(banner) + "\n" + "Can't open output file: RACE.PX.\n");
    const std::string refused_at_the_end[2] = {
        crlf(std::string(banner) + "\n" + "ONE      quoted at 1.000     \n" +
             "Can't write output file: RACE.PX.\n"),
        crlf(std::string(banner) + "\n" + "TWO      quoted at 2.000     \n" +
             "Can't write output file: RACE.PX.\n")};
    const std::string declined = crlf(std::string(banner) + prompt("RACE.PX") + "\n\n");
    int refusals = 0;
    for (int attempt = 0; attempt < 300; ++attempt) {
        SCOPED_TRACE(attempt);
        ::unlink(dir.at("RACE.PX").c_str());
        std::optional<Running> runs[2];
        for (int i = 0; i < 2; ++i) {
            Launch s;
            s.args = {"S" + std::to_string(i + 1) + ".RAW", "RACE.PX"};
            runs[i].emplace(dir, s);
        }
        int writer = -1;
        for (int i = 0; i < 2; ++i) {
            const Outcome o = runs[i]->finish();
            const int status = o.status;
            // Standard output and error, as a log of both would hold them.
            const std::string log = o.out + o.err;
            if (log.find("quotes written") != std::string::npos) {
                ASSERT_EQ(writer, -1) << "both runs wrote RACE.PX";
                ASSERT_EQ(status, 0);
                writer = i;
            } else if (status == 1) {
                if (log != refused) {
                    ASSERT_EQ(log, refused_at_the_end[i]);
                }
                ++refusals;
            } else {
                ASSERT_EQ(status, 0);
                ASSERT_EQ(log, declined);
            }
        }
        ASSERT_NE(writer, -1) << "neither run wrote RACE.PX";
        ASSERT_EQ(dir.read("RACE.PX"), outs[writer]);
    }
    std::printf("[ measured ] 300 races, %d refused the file that appeared\n", refusals);
}

// Two runs onto one new name, the first held back by a reader that does
// not read: the second, which finds no file there, completes, and its
// price file survives whatever becomes of the first. The first, ended by
// a signal, by a full disk or completing last, removes only its own file;
// completing, it finds the name taken and keeps its input.
TEST(TwoRuns, OtherRunsPriceFileUnderTheNameSurvives) {
    enum class End { signal, full_disk, completes };
    struct Case {
        const char* what;
        End end;
    };
    const Case cases[] = {
        {"the first ended by SIGTERM", End::signal},
        {"the first on a full disk", End::full_disk},
        {"the first completing last", End::completes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("A.RAW", many(ibm, 2 * lots));
        dir.write("B.RAW", xom);
        std::string where;
        std::optional<SmallFileSystem> full;
        if (c.end == End::full_disk) {
            full.emplace(dir, "full", "128k");
            if (!full->mounted()) {
                std::printf("[ skipped  ] %s: mounting a small tmpfs needs root (%s)\n", c.what,
                            full->why_not().c_str());
                continue;
            }
            where = "full/";
        }
        const std::string name = where + "OUT.PX";
        Launch first;
        first.args = {"-D", "A.RAW", name};
        Running a(dir, first);
        ASSERT_TRUE(a.read_out(1));
        EXPECT_FALSE(dir.has(name)) << "nothing under the name while the first run goes on";

        Launch second;
        second.args = {"B.RAW", name};
        Outcome b = run(dir, second);
        EXPECT_EQ(b.out, crlf(std::string(banner) + "\n" + xom_echo + summary(1, name)));
        EXPECT_EQ(b.status, 0);
        expect_bytes(dir, name, xom_out, "the second run's prices");

        if (c.end == End::signal)
            a.signal(SIGTERM);
        Outcome r = a.finish();
        if (c.end == End::signal) {
            EXPECT_EQ(r.status, 128 + SIGTERM);
        } else {
            expect_failed_write(r.out, crlf(std::string(banner) + "\n"), name);
            EXPECT_EQ(r.status, 1);
        }
        expect_bytes(dir, name, xom_out, "the second run's prices, after the first");
        expect_bytes(dir, "A.RAW", many(ibm, 2 * lots), "the first run's input is kept");
        std::vector<std::string> after = {"A.RAW", "B.RAW", name};
        if (!where.empty())
            after.push_back("full");
        std::sort(after.begin(), after.end());
        EXPECT_EQ(entries(dir), after) << "no temporary file left";
    }
}

} // namespace
} // namespace e2e
