// Microbenchmarks of the steps of one conversion: the whole line, the
// number scan, the printing of the close and the text-mode line reader.
#include "convert/convert_line.h"
#include "convert/numbers.h"
#include "platform/platform.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace prixfer;

// Quote lines as they come from a capture, with and without a date.
const char* const sample_lines[] = {
    "IBM          125   102.125   100.500   101.250               3/15\n",
    "MSFT        4210    88.750    86.125    87.500              12/31\n",
    "BRK A          3  8725.000  8700.000  8710.000               3/14\n",
    "XOM        15020    54.250    53.375    53.875\n",
};

// Times the whole conversion with the output going to /dev/null. The four samples take turns,
// three dated and one not, so the time per item is an average over that mix.
void convert_lines(benchmark::State& state) {
    platform::File out;
    platform::File std_out;
    if (!platform::open_write(out, "/dev/null") || !platform::open_write(std_out, "/dev/null")) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    std::array<char, line_size> line{};
    // December as the current month means no sample month is still to come, so the year is not
    // stepped back: 3/15 is written with 2026 - 1900 = 126.
    Conversion c{out, out, std_out, '"', {2026, 12}, 0}; // in: not read by convert_line
    std::size_t i = 0;
    for (auto _ : state) {
        const char* text = sample_lines[i++ % std::size(sample_lines)];
        // convert_line leaves its output in the buffer, so each pass has to clear it and copy the
        // quote in again; the time measured includes both steps.
        std::memset(line.data(), 0, line.size());
        std::memcpy(line.data(), text, std::strlen(text));
        convert_line(line, c);
    }
    benchmark::DoNotOptimize(c.count);
    state.SetItemsProcessed(state.iterations());
    platform::close(out);
    platform::close(std_out);
}
BENCHMARK(convert_lines);

// Scans the string literals themselves; + 9 skips the eight symbol columns and the blank, so the
// scan starts at the volume field.
void scan_quote_numbers(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        float close = 0;
        int n = scan_numbers(sample_lines[i++ % std::size(sample_lines)] + 9, close);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(close);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(scan_quote_numbers);

// The same lines in line buffers, as convert_line scans them.
void scan_line_buffers(benchmark::State& state) {
    // Filled once before the timed loop, so that only the scan is measured; the zeros after each
    // text end it with a NUL.
    std::array<std::array<char, line_size>, std::size(sample_lines)> lines{};
    for (std::size_t k = 0; k < lines.size(); ++k)
        std::memcpy(lines[k].data(), sample_lines[k], std::strlen(sample_lines[k]));
    std::size_t i = 0;
    for (auto _ : state) {
        float close = 0;
        int n = scan_line_numbers(lines[i++ % lines.size()].data() + 9, close);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(close);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(scan_line_buffers);

void print_closes(benchmark::State& state) {
    // 0.0625 has a fourth decimal to round away, and 16384.001f is stored as 16384.001953125,
    // because floats of that size lie 1/512 apart.
    const float closes[] = {101.25f, 87.5f, 8710.0f, 53.875f, 0.0625f, 16384.001f};
    std::array<char, 64> out{};
    std::size_t i = 0;
    for (auto _ : state) {
        char* end = print_close(out.data(), closes[i++ % std::size(closes)]);
        benchmark::DoNotOptimize(end);
        // Makes the compiler assume the bytes in out are read, so it can't drop the stores that
        // print_close makes.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(print_closes);

// The reader over a file of 100,000 CR LF lines, read whole each time.
void read_lines(benchmark::State& state) {
    // A writable array, because mkstemp replaces the X's in place; the later open and unlink use
    // the resulting name.
    char name[] = "/tmp/prixfer-bench-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0) {
        state.SkipWithError("cannot make a temporary file");
        return;
    }
    std::string text;
    for (int i = 0; i < 100000; ++i) {
        const char* line = sample_lines[static_cast<std::size_t>(i) % std::size(sample_lines)];
        // Leaves out the sample's own LF, so that the CR LF appended next is the only line end.
        text.append(line, std::strlen(line) - 1);
        text += "\r\n";
    }
    // A short write counts as a failure too, since the byte rate below assumes the file holds all
    // of text.
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written) {
        state.SkipWithError("cannot write the temporary file");
        ::unlink(name);
        return;
    }
    std::array<char, line_size> line{};
    for (auto _ : state) {
        // Opened afresh in each pass to start again at the first byte, so opening and closing are
        // part of the time.
        platform::File in;
        if (!platform::open_read(in, name))
            break;
        std::size_t lines = 0;
        while (platform::read_line(in, line) > 0)
            ++lines;
        platform::close(in);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
    ::unlink(name);
}
BENCHMARK(read_lines)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
