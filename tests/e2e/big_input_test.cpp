// An input of 2 GiB, converted with every byte right in constant memory.
#include "run_program.h"
#include "support/inputs.h"
#include "support/texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace e2e {
namespace {

// Run by make test-big, not by make test: a 2 GiB input, its offsets past
// what 31 bits hold, converted with the right count and every output byte
// right, while the program's memory stays that of a small input.
TEST(BigInput, DISABLED_TwoGiBConvertedInConstantMemory) {
    const std::string year = year_for(3);
    // A block of lines: a dated quote, a quote with CR LF, a heading and a
    // blank line that are skipped, and a line of 130 characters whose
    // first 119 make a quote and whose rest is skipped.
    std::string long_line = quote_line("LONG", "1.000");
    long_line.pop_back();
    long_line.resize(130, ' ');
    const std::string block =
        quote_line("IBM", "101.250", " 3/15/91") + crlf(quote_line("XOM", "53.875")) +
        "Symbol    Volume      High       Low     Close\n\n" + long_line + "\n";
    const std::string block_out =
        crlf("\"IBM\",101.250,\"3/15/" + year + "\"\n\"XOM\",53.875\n" + "\"LONG\",1.000\n");
    const std::string block_echo =
        crlf("IBM      closed at 101.250    on \" 3/15/" + year +
             "\"\nXOM      quoted at 53.875    \n" + "LONG     quoted at 1.000     \n");
    constexpr unsigned long long two_gib = 2ULL << 30;
    const unsigned long long blocks = (two_gib + block.size() - 1) / block.size();
    const unsigned long long count = 3 * blocks;

    TempDir dir;
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(dir.path().c_str(), &fs), 0);
    const unsigned long long free_bytes =
        static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    const unsigned long long needed = blocks * (block.size() + block_out.size()) + (256ULL << 20);
    if (free_bytes < needed)
        GTEST_SKIP() << "skipped: a 2 GiB input and its output need " << (needed >> 20)
                     << " MiB in " << dir.path() << ", which has " << (free_bytes >> 20)
                     << " MiB free";

    const Clock::time_point started = Clock::now();
    {
        std::string chunk;
        for (int i = 0; i < 4096; ++i)
            chunk += block;
        std::ofstream f(dir.at("BIG.RAW"), std::ios::binary);
        for (unsigned long long done = 0; done < blocks; done += 4096) {
            std::size_t n =
                static_cast<std::size_t>(std::min<unsigned long long>(4096, blocks - done));
            f.write(chunk.data(), static_cast<std::streamsize>(n * block.size()));
        }
        ASSERT_TRUE(f.flush()) << "cannot write " << dir.at("BIG.RAW");
    }
    const double generated = std::chrono::duration<double>(Clock::now() - started).count();

    const Clock::time_point run_started = Clock::now();
    const std::string tail = crlf(summary(static_cast<long>(count), "BIG.PX"));
    Launch s;
    s.args = {"BIG.RAW"};
    s.keep_out = tail.size();
    s.limit = std::chrono::minutes(30);
    Outcome r = run(dir, s);
    const double ran = std::chrono::duration<double>(Clock::now() - run_started).count();
    std::printf("[ measured ] input %llu bytes, %llu quotes; generated in %.1f s, converted in "
                "%.1f s; peak resident memory of prixfer %ld KiB\n",
                blocks * block.size(), count, generated, ran, r.peak_rss_kib);

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, tail);
    EXPECT_EQ(r.out_size,
              crlf(std::string(banner) + "\n").size() + blocks * block_echo.size() + tail.size());
    // Constant memory: what a run over a few lines takes, far below the input.
    EXPECT_LT(r.peak_rss_kib, 16 * 1024);

    std::ifstream out(dir.at("BIG.PX"), std::ios::binary);
    std::string expected;
    for (int i = 0; i < 4096; ++i)
        expected += block_out;
    std::string got(expected.size(), '\0');
    unsigned long long checked = 0;
    while (checked < blocks) {
        std::size_t n =
            static_cast<std::size_t>(std::min<unsigned long long>(4096, blocks - checked));
        std::size_t bytes = n * block_out.size();
        ASSERT_TRUE(out.read(got.data(), static_cast<std::streamsize>(bytes)))
            << "BIG.PX ends after " << checked << " blocks of " << blocks;
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(bytes),
                               expected.begin()))
            << "BIG.PX differs within block " << checked << " to " << checked + n;
        checked += n;
    }
    EXPECT_EQ(out.peek(), std::char_traits<char>::eof()) << "BIG.PX holds more than the quotes";
    struct stat st {};
    ASSERT_EQ(::stat(dir.at("BIG.RAW").c_str(), &st), 0);
    EXPECT_EQ(static_cast<unsigned long long>(st.st_size), blocks * block.size());
}

} // namespace
} // namespace e2e
