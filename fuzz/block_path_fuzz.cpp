// The block path against the line path on random input files: the same
// run on a host of files in memory (tests/platform/fake_host.h), once with
// standard output buffered, where the block path converts what it can in
// place, and once with standard output a terminal, where every line goes
// through read_line and convert_line, with the scalar twins; the block
// path runs at each vector level that the processor runs (simd_levels.h).
// The reads bring blocks of random
// sizes, the writes take random lengths, and the price file's writes may
// fail from a random one on; both runs must give the same exit status, the
// same standard output (echo lines, messages and the count) and the same
// files, byte for byte.
#include "fuzz_support.h"
#include "platform/fake_host.h"
#include "platform/platform.h"
#include "platform/simd_levels.h"

#include <array>
#include <string>

namespace {

// A quote line of the usual columns, for the filler: symbol, volume,
// high, low, close and a date, CR LF at the end.
std::string filler_line(unsigned i) {
    std::array<char, 96> text;
    int n = std::snprintf(
        text.data(), text.size(), "%-8.*s %7u %9u.%03u %9u.%03u %9u.%03u %2u/%02u\r\n",
        static_cast<int>(1 + i % 8), "ABCDEFGH", i % 9999999, i % 90000, i % 1000, i % 80000,
        (i * 7) % 1000, i % 85000, (i * 13) % 1000, 1 + i % 12, 1 + i % 28);
    return std::string(text.data(), static_cast<std::size_t>(n));
}

// The file: the input after the first four bytes. With bit 7 of the first
// byte set, filler quote lines come first, as many as bits 0 to 5 ask in
// steps of one line for each KiB of a stream block: enough, at the most,
// for the price file to fill more than
// one stream block, so that its writes fail mid-run and every block
// boundary of the input meets the block path's window.
void file_bytes(const std::uint8_t* data, std::size_t size, std::string& bytes) {
    bytes.clear();
    if ((data[0] & 0x80) != 0) {
        auto lines = static_cast<unsigned>(prixfer::platform::block_size / 1024) * (data[0] & 0x3f);
        for (unsigned i = 0; i < lines; ++i)
            bytes += filler_line(i * 2654435761u >> 7);
    }
    bytes.append(reinterpret_cast<const char*>(data) + 4, size - 4);
}

using fake::Outcome;

Outcome run(const std::string& bytes, bool terminal, std::size_t most_read,
            std::size_t most_written, int price_writes_ok, std::uint8_t month) {
    return fake::run_on({{"IN.RAW", bytes}}, {"IN.RAW"}, [&](fake::Host& h) {
        h.out_is_device = terminal;
        h.most_read = most_read;
        h.most_written = most_written;
        h.faults["IN.PX"].writes_ok = price_writes_ok;
        h.month = month;
    });
}

// The block path's run at level against the line path's.
void check(const Outcome& block, const Outcome& line, prixfer::platform::Level level) {
    auto where = [&] {
        std::size_t at = 0;
        while (at < block.out.size() && at < line.out.size() && block.out[at] == line.out[at])
            ++at;
        return std::string(prixfer::platform::level_name(level)) +
               ": standard output parts at byte " + std::to_string(at) + ": block path " +
               fuzz::shown(std::string_view(block.out).substr(at, 80)) + ", line path " +
               fuzz::shown(std::string_view(line.out).substr(at, 80));
    };
    FUZZ_CHECK(block.status == line.status, "the same exit status", where());
    FUZZ_CHECK(block.out == line.out, "the same standard output", where());
    FUZZ_CHECK(block.files == line.files, "the same files, the price file byte for byte", where());
    FUZZ_CHECK(block.console == line.console, "the same console", where());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    static std::string bytes;
    file_bytes(data, size, bytes);
    // The blocks the reads bring: the whole stream block, or a random
    // size, small or large, so that lines end at and across every place of
    // a block's end.
    static constexpr std::size_t read_sizes[] = {0, 0, 1, 127, 128, 129, 300, 4096};
    std::size_t most_read = read_sizes[data[1] & 7];
    if ((data[1] & 8) != 0)
        most_read = 100 + (data[1] >> 4) * 97 + data[2];
    std::size_t most_written = (data[2] & 0x80) != 0 ? 1 + (data[2] & 0x7f) * 131 : 0;
    int price_writes_ok = (data[0] & 0x40) != 0 ? data[3] % 8 : -1;
    auto month = static_cast<std::uint8_t>(1 + (data[3] >> 3) % 12);

    Outcome line;
    {
        prixfer::test::AtLevel at(prixfer::platform::Level::scalar);
        line = run(bytes, true, most_read, most_written, price_writes_ok, month);
    }
    for (prixfer::platform::Level level : prixfer::test::levels_here()) {
        prixfer::test::AtLevel at(level);
        check(run(bytes, false, most_read, most_written, price_writes_ok, month), line, level);
    }
    fake::reset();
    return 0;
}
