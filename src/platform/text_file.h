// The text streams' block interface, beside read_line and write_line: the
// clean lines of the read block handed over where they stand, and room at
// the end of an output buffer filled in place. Inline, as the conversion's
// block path calls it once a line (bench/run.sh). Every rule of text mode
// that it applies is the streams' own (text_file.cpp): what ends a line,
// the CR dropped, the Ctrl-Z that ends the data, how long a line the line
// buffer takes whole, and the block's edge; a CR LF written for each line
// end.
#pragma once

#include "platform/platform.h"
#include "platform/simd/kernels.h"

#include <cstddef>
#include <span>
#include <string_view>

namespace prixfer::platform {

// The bytes from a clean line's start that its reader may read, the line
// and whatever follows it in the block: for scans of fixed width.
constexpr std::size_t line_window = 128;
static_assert(line_window % 64 == 0 && line_window <= block_size);
// The bytes that clean_line_after searches for a line end.
constexpr std::size_t line_end_read = 64;

// The lines of the reading stream's current block, from where read_line
// goes on, handed over one by one where they stand.
struct BlockLines {
    const char* at = nullptr;  // the next line's start
    const char* end = nullptr; // the block's end
};

// What next_clean_line answers where the next line is not clean.
constexpr std::size_t no_clean_line = ~std::size_t{0};

inline BlockLines block_lines(const File& f) {
    return {f.own.buf.data() + f.own.pos, f.own.buf.data() + f.own.len};
}

// Whether line_window bytes of the block are left from the next line's
// start: else no line is clean.
inline bool window_left(const BlockLines& lines) {
    return static_cast<std::size_t>(lines.end - lines.at) >= line_window;
}

// The next line, of k characters before what its search found at k: taken
// where that is a LF, or a CR LF, and the line short enough for the line
// buffer (below); answers k, or no_clean_line with nothing taken.
template <std::size_t LineSize>
[[gnu::always_inline]] inline std::size_t take_line(BlockLines& lines, std::size_t k) {
    const char* p = lines.at;
    std::size_t used = 0;
    if (k <= LineSize - 2 && p[k] == '\n')
        used = k + 1;
    else if (k <= LineSize - 2 && p[k] == '\r' && p[k + 1] == '\n')
        used = k + 2;
    else
        return no_clean_line;
    lines.at += used;
    return k;
}

// The next line, when read_line would deliver it into a line buffer of
// LineSize bytes exactly as it stands: it ends in LF, or CR LF, within the
// block, at least line_window bytes of the block from its start; it has
// at most LineSize - 2 characters before its line end, so that read_line
// delivers it whole with its LF; it holds no other CR, no Ctrl-Z, and no
// NUL, which a line buffer cannot tell from the NULs after the line. Any
// other line, and a line where fewer than line_window bytes of the block
// are left, is declined, and stays for read_line; so does every line
// after it. A line handed over counts as read once take_lines is called.
template <std::size_t LineSize, class Level>
[[gnu::always_inline]] inline std::size_t next_clean_line(Level level, BlockLines& lines) {
    static_assert(LineSize >= 2 && LineSize - 2 < line_window);
    if (!window_left(lines))
        return no_clean_line;
    return take_line<LineSize>(lines, find_line_end<line_window>(level, lines.at));
}

// The next line, as next_clean_line would hand it over, where its caller
// has seen its bytes from `from` to `to` to be none that ends or breaks a
// line (in a file of fixed columns, the numbers' columns): the line end is
// looked for from `to` on, as the first control character, in one short
// step where the line ends soon after, and the bytes before `from` only for
// a control character (a tab in either declines the line, which then goes
// to next_clean_line). Answers the line's length, or no_clean_line with
// nothing taken. `to` is at most line_window - line_end_read.
template <std::size_t LineSize, class Level>
[[gnu::always_inline]] inline std::size_t clean_line_after(Level level, BlockLines& lines,
                                                           std::size_t from, std::size_t to) {
    static_assert(LineSize >= 2 && LineSize - 2 < line_window);
    const char* p = lines.at;
    if (!window_left(lines) || has_control(level, p, from))
        return no_clean_line;
    return take_line<LineSize>(lines, to + find_control<line_end_read>(level, p + to));
}

// Takes the lines that next_clean_line handed over as read: read_line
// goes on after them.
inline void take_lines(File& f, const BlockLines& lines) {
    f.own.pos = static_cast<std::size_t>(lines.at - f.own.buf.data());
}

// The free room at the end of a buffered writing stream's buffer, filled
// in place and then committed; empty when the stream has failed or writes
// through (unbuffered). Nothing is written out while it is held.
struct OutputRoom {
    File* f = nullptr;
    char* begin = nullptr; // the first byte not committed
    char* at = nullptr;    // the next byte to fill
    char* end = nullptr;
};

inline OutputRoom reserve(File& f) {
    if (!f.own.output || f.own.error || f.own.unbuffered)
        return {&f, nullptr, nullptr, nullptr};
    char* begin = f.own.buf.data() + f.own.pos;
    return {&f, begin, begin, f.own.buf.data() + block_size};
}

// Counts what is filled as written.
inline void commit(OutputRoom& r) {
    r.f->own.pos += static_cast<std::size_t>(r.at - r.begin);
    r.begin = r.at;
}

// The line end after a line built in place up to end; answers where the
// next line goes.
inline char* put_line_end(char* end) {
    end[0] = '\r';
    end[1] = '\n';
    return end + 2;
}

// How many lines of at most most bytes, each with its line end, fit in
// the room from at to end: the loop that fills a room in place through
// pointers of its own counts them down instead of testing the room at
// every line.
inline std::size_t lines_that_fit(const char* at, const char* end, std::size_t most) {
    return static_cast<std::size_t>(end - at) / (most + 2);
}

// A line built elsewhere, where it does not fit: what is filled
// so far is committed, the line goes through write_line, which writes the
// buffer out at the same points as on the line path, and the room is
// taken again.
inline void put_line(OutputRoom& r, std::string_view text) {
    commit(r);
    write_line(*r.f, text);
    r = reserve(*r.f);
}

} // namespace prixfer::platform
