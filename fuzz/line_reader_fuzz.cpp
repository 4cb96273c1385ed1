// The text-mode line reader on random bytes: a file opened with
// platform::open_read and read with platform::read_line into the
// program's 120-byte line buffer gives, read by read, exactly the lines of
// the byte-at-a-time reference, each followed by NULs to the end of the
// buffer, and then the end, which stays the end.
#include "fuzz_support.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

namespace {

using prixfer::platform::File;

constexpr std::size_t line_size = 120;
// What one read of the file takes into the stream's buffer.
constexpr std::size_t block = prixfer::platform::block_size;

// The file: the input after its first byte. With that byte's top bit set,
// filler lines come first and end from 32 bytes before to 31 bytes after
// the end of the first block, so that every rule meets the block boundary;
// bit 6 leaves the last filler line open, to run on into the input.
void file_bytes(const std::uint8_t* data, std::size_t size, std::string& bytes) {
    bytes.clear();
    if ((data[0] & 0x80) != 0) {
        bytes.resize(block - 32 + (data[0] & 0x1f), 'x');
        for (std::size_t i = 40; i < bytes.size(); i += 41)
            bytes[i] = i % 3 == 0 ? '\r' : '\n';
        bytes.back() = (data[0] & 0x40) != 0 ? 'x' : '\n';
    }
    bytes.append(reinterpret_cast<const char*>(data) + 1, size - 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    static const fuzz::MemFile file;
    static const auto stream = std::make_unique<File>();
    // Exactly the program's buffer, so that a byte written past it is caught.
    static const std::unique_ptr<char[]> buffer(new char[line_size]);
    std::span<char, line_size> line(buffer.get(), line_size);

    // Kept from one input to the next, as the reference's lines are.
    static std::string bytes;
    static fuzz::Lines expected;
    file_bytes(data, size, bytes);
    file.set(bytes);
    fuzz::check(prixfer::platform::open_read(*stream, file.path()), "the file opens");

    fuzz::reference_lines(bytes, line_size - 1, expected);
    for (std::size_t i = 0; i <= expected.size() + 1; ++i) {
        std::memset(line.data(), 0x55, line.size());
        std::size_t n = prixfer::platform::read_line(*stream, line);
        const std::string_view want = i < expected.size() ? expected[i] : std::string_view("", 0);
        auto where = [&] {
            return "read " + std::to_string(i) + ": want " + fuzz::shown(want) + ", got " +
                   fuzz::shown({line.data(), std::min(n, line.size())});
        };
        FUZZ_CHECK(n == want.size(), "each read answers the characters of its line", where());
        FUZZ_CHECK(std::memcmp(line.data(), want.data(), n) == 0, "each read delivers its line",
                   where());
        for (std::size_t k = n; k < line.size(); ++k)
            FUZZ_CHECK(line[k] == '\0', "the buffer is NUL after the line", where());
    }
    fuzz::check(!prixfer::platform::failed(*stream), "no read error");
    fuzz::check(prixfer::platform::close(*stream), "the file closes");
    return 0;
}
