// The vector kernels, one overload for each level (level.h): the scalar
// bodies first, which every build has and which say what each kernel
// answers, then the SSE2 and the AVX-512 bodies, where the build has those
// levels. A level without a body of its own for a kernel runs the next
// narrower one's (the AVX-512 level runs SSE2's, as Avx512 derives from
// Sse2); the scalar level runs none of the vector bodies.
//
// Each is measured where it runs once a line or more: micro_bench
// read_lines, scan_line_buffers, convert_lines, and bench/run.sh.
#pragma once

#include "platform/simd/level.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#if PRIXFER_SIMD_SSE2
#include <emmintrin.h>
#endif
#if PRIXFER_SIMD_AVX512
#include <immintrin.h>
#endif

namespace prixfer::platform {

// The byte that ends a text stream's data.
constexpr char ctrl_z = 26;

// The bytes that find_slash and equal_prefix read, whatever size they
// look at.
constexpr std::size_t short_field_read = 32;

// Bit i of each mask stands for text[i], for the byte_classes_read bytes
// from text on.
struct ByteClasses {
    std::uint64_t space = 0;  // blank, tab, LF, VT, FF, CR
    std::uint64_t number = 0; // a digit or the point
    std::uint64_t point = 0;
};
constexpr std::size_t byte_classes_read = 64;

// Bit i of each mask stands for text[i] ^ flip[i], for the column_read
// bytes from text on: the blanks and the digits of a line's numbers once
// the points of its columns are flipped to blanks (convert/fixed_columns.h).
struct ColumnClasses {
    std::uint64_t blank = 0; // ' ' alone
    std::uint64_t digit = 0;
};
constexpr std::size_t column_read = 48;
// flip has column_flip_size bytes, those past column_read 0.
constexpr std::size_t column_flip_size = 64;

// --- scalar ------------------------------------------------------------

// Plain 64-bit words (SWAR), for the scalar bodies: eight bytes a step,
// each byte's test exact, with no carry between bytes.
namespace swar {

constexpr std::uint64_t ones = 0x0101010101010101;
constexpr std::uint64_t high = 0x8080808080808080;
constexpr std::uint64_t low7 = ~high;

// The 8 bytes at p, in the machine's byte order.
inline std::uint64_t load(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The 8 bytes at p, byte i of memory as byte i of the word in order of
// significance on either byte order.
inline std::uint64_t load_in_order(const char* p) {
    std::uint64_t w = load(p);
    if constexpr (std::endian::native == std::endian::big)
        w = __builtin_bswap64(w);
    return w;
}

// The bytes below n (n below 8) of a word as load gives it, in memory
// order on either byte order: the others 0.
inline std::uint64_t bytes_below(std::size_t n) {
    return std::endian::native == std::endian::little ? (std::uint64_t{1} << (8 * n)) - 1
                                                      : ~(~std::uint64_t{0} >> (8 * n));
}

// Bit 7 of every byte below 32 (a control character), and of some bytes
// that a borrow from such a byte reaches, the more significant: exact for
// the least significant byte flagged, and as a whole.
inline std::uint64_t controls(std::uint64_t w) {
    return (w - ones * 0x20) & ~w & high;
}

// The index in memory of the first byte flagged in m, a word as load gives
// it; 8 for none.
inline std::size_t first_flagged(std::uint64_t m) {
    return static_cast<std::size_t>(std::endian::native == std::endian::little
                                        ? std::countr_zero(m)
                                        : std::countl_zero(m)) /
           8;
}

// Bit 7 of each byte equal to c, exactly.
inline std::uint64_t equal_to(std::uint64_t w, unsigned char c) {
    const std::uint64_t x = w ^ (ones * c);
    return ~(((x & low7) + low7) | x | low7);
}

} // namespace swar

// The index of the first LF, CR or Ctrl-Z in p[0..n), or n. The vector
// bodies read p up to 15 bytes past n (a stream's buffer has the slack).
inline std::size_t find_special(Scalar, const char* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n && p[i] != '\n' && p[i] != '\r' && p[i] != ctrl_z)
        ++i;
    return i;
}

// The index of the first LF, CR, NUL or Ctrl-Z in the N bytes at p; N
// when there is none. N is a multiple of 64.
// Eight bytes a step in a plain 64-bit word (SWAR), in memory order on
// either byte order: a byte below 32 is looked at on its own, and a line
// has few but its end.
template <std::size_t N>
inline std::size_t find_line_end(Scalar, const char* p) {
    static_assert(N % 8 == 0);
    for (std::size_t i = 0; i < N; i += 8) {
        // Each byte flagged as a control character is looked at itself.
        std::uint64_t control = swar::controls(swar::load(p + i));
        while (control != 0) {
            const std::size_t at = swar::first_flagged(control);
            const char c = p[i + at];
            if (c == '\n' || c == '\r' || c == '\0' || c == ctrl_z)
                return i + at;
            control &= std::endian::native == std::endian::little
                           ? ~(std::uint64_t{0x80} << (8 * at))
                           : ~(std::uint64_t{0x80} << (8 * (7 - at)));
        }
    }
    return N;
}

// The index of the first byte below 32 (a control character) in the N
// bytes at p, or N; N a multiple of 8. Where the byte found is a LF or a
// CR, it is the line's end as find_line_end finds it, with fewer tests a
// step. Eight bytes a step in a plain 64-bit word (SWAR), loaded so that
// byte i of memory is byte i of the word on either byte order: the first
// byte flagged is exact, as a borrow reaches only the bytes after it.
template <std::size_t N>
inline std::size_t find_control(Scalar, const char* p) {
    static_assert(N % 8 == 0);
    for (std::size_t i = 0; i < N; i += 8)
        if (const std::uint64_t control = swar::controls(swar::load_in_order(p + i)); control != 0)
            return i + static_cast<std::size_t>(std::countr_zero(control)) / 8;
    return N;
}

// Whether any of the n bytes at p is below 32, a control character (LF,
// CR, NUL and Ctrl-Z among them). Reads the n bytes, and up to
// control_read bytes from p where n is smaller. Eight bytes a step in a
// plain 64-bit word (SWAR), the last word ending at the last byte; a short
// run in one word whose bytes past n are made blanks.
inline bool has_control(Scalar, const char* p, std::size_t n) {
    using namespace swar;
    if (n < 8) {
        const std::uint64_t keep = bytes_below(n);
        return controls((load(p) & keep) | (ones * ' ' & ~keep)) != 0;
    }
    std::uint64_t any = controls(load(p + n - 8));
    for (std::size_t i = 0; i + 8 < n; i += 8)
        any |= controls(load(p + i));
    return any != 0;
}

constexpr std::size_t control_read = 64;

// The first size bytes of the word w (its bytes in memory order; size
// from 1 to 8) without their blanks, put at p, which takes 8 bytes
// whatever is kept; answers the end of what is kept. Most symbols are
// letters and then blanks: those are copied whole and cut after the
// letters; any other is copied a byte at a time. Here from the mask of the
// blanks (bit i set where byte i is one), where every byte from the first
// blank to size is a blank by one test of the mask.
// The size bytes at p without their blanks, a byte at a time, where they
// stand; answers the end of what is kept.
inline char* squeeze_blanks(char* p, std::size_t size) {
    char* q = p;
    for (std::size_t i = 0; i < size; ++i)
        if (p[i] != ' ')
            *q++ = p[i];
    return q;
}

inline char* put_without_blanks(char* p, std::uint64_t w, std::size_t size, unsigned blanks) {
    std::memcpy(p, &w, sizeof w);
    const auto letters =
        std::min<std::size_t>(static_cast<std::size_t>(std::countr_zero(blanks | 0x100)), size);
    const unsigned rest = (1u << (size - letters)) - 1;
    if ((blanks >> letters & rest) == rest)
        return p + letters;
    return squeeze_blanks(p, size);
}

// In plain 64-bit words: the bytes from the first blank to size told to
// be all blanks by one test of the word, its blanks made 0 (a mask of the
// blanks gathered by a multiplication costs more here).
inline char* put_without_blanks(Scalar, char* p, std::uint64_t w, std::size_t size) {
    std::memcpy(p, &w, sizeof w);
    const std::uint64_t blank = swar::equal_to(w, ' ');
    const std::size_t letters = std::min(swar::first_flagged(blank), size);
    if (letters == size)
        return p + letters;
    // The bytes from letters to size, the others shifted out, each 0
    // where it is a blank.
    const std::uint64_t others = w ^ (swar::ones * ' ');
    const unsigned past = static_cast<unsigned>(8 * (sizeof w - size));
    const std::uint64_t kept = std::endian::native == std::endian::little
                                   ? others << past >> past >> (8 * letters)
                                   : others >> past << past << (8 * letters);
    if (kept == 0)
        return p + letters;
    return squeeze_blanks(p, size);
}

// The first slash among the first size bytes at field (size below
// short_field_read), or null. The vector body reads short_field_read bytes
// whatever size is: a call into memchr for every line costs more than the
// search.
inline const char* find_slash(Scalar, const char* field, std::size_t size) {
    return static_cast<const char*>(std::memchr(field, '/', size));
}

// Whether the first n bytes at a and at b are the same, n below
// short_field_read; the vector body reads short_field_read bytes of each.
// Eight bytes a step in plain 64-bit words, the bytes past n cut off the
// last: a call into memcmp costs more than the compare of a short field.
inline bool equal_prefix(Scalar, const char* a, const char* b, std::size_t n) {
    std::uint64_t differ = 0;
    for (std::size_t i = 0; i < n; i += 8) {
        const std::size_t left = n - i;
        const std::uint64_t keep = left >= 8 ? ~std::uint64_t{0} : swar::bytes_below(left);
        differ |= (swar::load(a + i) ^ swar::load(b + i)) & keep;
    }
    return differ == 0;
}

// Fills line as a text stream's read_line leaves it after a line of k
// characters without its LF: the k bytes at from, a LF, then NULs to the
// end. from must be readable for line.size() bytes; k < line.size(), and
// 16 <= line.size() <= 128. The vector body writes the whole buffer in
// 16-byte stores of bytes picked by masks.
inline void put_line_buffer(Scalar, std::span<char> line, const char* from, std::size_t k) {
    std::memcpy(line.data(), from, k);
    line[k] = '\n';
    std::memset(line.data() + k + 1, 0, line.size() - k - 1);
}

// The number scan's byte classes (ByteClasses) have vector bodies only:
// the scalar level leaves every line to the general scan.

// The column classes of the first n bytes (n at most column_read), eight
// bytes a step in a plain 64-bit word (SWAR), loaded in the order of
// significance of a little-endian word on either byte order, so that byte
// i of memory is byte i of the word; bits past n are 0 or as the bytes
// there give them. Each byte's test is exact, with no carry between bytes;
// the flags of the 8 bytes are gathered into 8 bits by one multiplication.
inline ColumnClasses column_classes(Scalar, const char* text, const char* flip, std::size_t n) {
    using namespace swar;
    // Bit 7 of byte i to bit i: the product puts each byte's bit into the
    // top byte, in its own place.
    auto gather = [](std::uint64_t flags) { return ((flags >> 7) * 0x0102040810204080) >> 56; };
    ColumnClasses c;
    auto word = [&](std::size_t i) {
        const std::uint64_t w = load_in_order(text + i) ^ load_in_order(flip + i);
        const std::uint64_t blank = equal_to(w, ' ');
        const std::uint64_t t = w & low7;
        const std::uint64_t digit =
            (t + ones * (0x80 - '0')) & ~(t + ones * (0x7f - '9')) & ~w & high;
        c.blank |= gather(blank) << i;
        c.digit |= gather(digit) << i;
    };
    // The words that n reaches, each step written out: a jump into the
    // run in place of a loop's test at every word.
    static_assert(column_read == 48);
    switch ((n + 7) / 8) {
    case 6:
        word(40);
        [[fallthrough]];
    case 5:
        word(32);
        [[fallthrough]];
    case 4:
        word(24);
        [[fallthrough]];
    case 3:
        word(16);
        [[fallthrough]];
    case 2:
        word(8);
        [[fallthrough]];
    case 1:
        word(0);
        break;
    default:
        break;
    }
    return c;
}

// --- SSE2 --------------------------------------------------------------

#if PRIXFER_SIMD_SSE2
inline std::size_t find_special(Sse2, const char* p, std::size_t n) {
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i z = _mm_set1_epi8(ctrl_z);
    for (std::size_t i = 0; i < n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)),
                                   _mm_cmpeq_epi8(v, z));
        auto bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (n - i < 16)
            bits &= (1u << (n - i)) - 1;
        if (bits != 0)
            return i + static_cast<std::size_t>(std::countr_zero(bits));
    }
    return n;
}

template <std::size_t N>
inline std::size_t find_line_end(Sse2, const char* p) {
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i z = _mm_set1_epi8(ctrl_z);
    for (std::size_t i = 0; i < N; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)),
            _mm_or_si128(_mm_cmpeq_epi8(v, z), _mm_cmpeq_epi8(v, _mm_setzero_si128())));
        if (auto bits = static_cast<unsigned>(_mm_movemask_epi8(hit)); bits != 0)
            return i + static_cast<std::size_t>(std::countr_zero(bits));
    }
    return N;
}

// Bit i for each of the 16 bytes at p below 32: those whose top three
// bits are 0.
inline unsigned controls_16(const char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i top = _mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xe0)));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(top, _mm_setzero_si128())));
}

// 16 bytes a step.
template <std::size_t N>
inline std::size_t find_control(Sse2, const char* p) {
    for (std::size_t i = 0; i < N; i += 16)
        if (const unsigned bits = controls_16(p + i); bits != 0)
            return i + static_cast<std::size_t>(std::countr_zero(bits));
    return N;
}

// 16 bytes a step, the last step ending at the last byte.
inline bool has_control(Sse2, const char* p, std::size_t n) {
    if (n < 16)
        return (controls_16(p) & ((1u << n) - 1)) != 0;
    unsigned any = controls_16(p + n - 16);
    for (std::size_t i = 0; i + 16 < n; i += 16)
        any |= controls_16(p + i);
    return any != 0;
}

// The mask of the blanks from one compare.
inline char* put_without_blanks(Sse2, char* p, std::uint64_t w, std::size_t size) {
    const __m128i v = _mm_cvtsi64_si128(static_cast<long long>(w));
    const auto blanks =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')))) & 0xff;
    return put_without_blanks(p, w, size, blanks);
}

// The 32 bits of the compare of the 32 bytes at a with c.
inline unsigned match_32(const char* a, __m128i c) {
    auto match = [&](std::size_t i) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c)));
    };
    return match(0) | match(16) << 16;
}

inline const char* find_slash(Sse2, const char* field, std::size_t size) {
    static_assert(short_field_read == 32);
    unsigned bits = match_32(field, _mm_set1_epi8('/')) & ((1u << size) - 1); // size < 32
    return bits != 0 ? field + std::countr_zero(bits) : nullptr;
}

inline bool equal_prefix(Sse2, const char* a, const char* b, std::size_t n) {
    auto equal = [&](std::size_t i) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
    };
    const unsigned want = (1u << n) - 1; // n < 32
    return ((equal(0) | equal(16) << 16) & want) == want;
}

inline void put_line_buffer(Sse2, std::span<char> line, const char* from, std::size_t k) {
    const __m128i end = _mm_set1_epi8(static_cast<char>(k));
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i step = _mm_set1_epi8(16);
    const __m128i first = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m128i at = first;
    auto put = [&](std::size_t i, __m128i index) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        __m128i kept = _mm_and_si128(v, _mm_cmplt_epi8(index, end));
        __m128i ends = _mm_and_si128(lf, _mm_cmpeq_epi8(index, end));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line.data() + i), _mm_or_si128(kept, ends));
    };
    std::size_t i = 0;
    for (; i + 16 <= line.size(); i += 16, at = _mm_add_epi8(at, step))
        put(i, at);
    if (i < line.size()) // the last bytes, in a store that overlaps the one before
        put(line.size() - 16,
            _mm_add_epi8(first, _mm_set1_epi8(static_cast<char>(line.size() - 16))));
}

// The classes of the byte_classes_read bytes at text, 16 a step.
inline ByteClasses byte_classes(Sse2, const char* text) {
    ByteClasses c;
    const __m128i nine = _mm_set1_epi8(9);
    for (unsigned i = 0; i < byte_classes_read; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        __m128i ctl = _mm_sub_epi8(v, _mm_set1_epi8('\t')); // tab to CR are 0 to 4
        __m128i space = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                                     _mm_cmpeq_epi8(_mm_min_epu8(ctl, _mm_set1_epi8(4)), ctl));
        __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
        __m128i point = _mm_cmpeq_epi8(v, _mm_set1_epi8('.'));
        __m128i number = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(d, nine), d), point);
        auto bits = [](__m128i m) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m)));
        };
        c.space |= bits(space) << i;
        c.number |= bits(number) << i;
        c.point |= bits(point) << i;
    }
    return c;
}

// The column classes of all column_read bytes, 16 a step.
inline ColumnClasses column_classes(Sse2, const char* text, const char* flip, std::size_t) {
    ColumnClasses c;
    for (unsigned i = 0; i < column_read; i += 16) {
        const __m128i v =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(flip + i)));
        // '0' to '9' moved to the bottom of the signed bytes, -128 to -119:
        // one signed compare tells them.
        const __m128i d = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - '0')));
        const __m128i digit = _mm_cmplt_epi8(d, _mm_set1_epi8(static_cast<char>(0x80 + 10)));
        const __m128i blank = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
        c.blank |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(blank))) << i;
        c.digit |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(digit))) << i;
    }
    return c;
}
#endif

// --- AVX-512 -----------------------------------------------------------
// Not run on the processors these were last changed on: kept as they were
// measured where they ran.

#if PRIXFER_SIMD_AVX512
// 64 bytes a step, each compare giving its mask.
template <std::size_t N>
PRIXFER_AVX512_TARGET inline std::size_t find_line_end(Avx512, const char* p) {
    const __m512i lf = _mm512_set1_epi8('\n');
    const __m512i cr = _mm512_set1_epi8('\r');
    const __m512i z = _mm512_set1_epi8(ctrl_z);
    for (std::size_t i = 0; i < N; i += 64) {
        const __m512i v = _mm512_loadu_si512(p + i);
        const std::uint64_t hit = _mm512_cmpeq_epi8_mask(v, lf) | _mm512_cmpeq_epi8_mask(v, cr) |
                                  _mm512_cmpeq_epi8_mask(v, z) | _mm512_testn_epi8_mask(v, v);
        if (hit != 0)
            return i + static_cast<std::size_t>(std::countr_zero(hit));
    }
    return N;
}

// 64 bytes a step, one compare each.
template <std::size_t N>
PRIXFER_AVX512_TARGET inline std::size_t find_control(Avx512, const char* p) {
    for (std::size_t i = 0; i < N; i += 64)
        if (const std::uint64_t control =
                _mm512_cmplt_epu8_mask(_mm512_loadu_si512(p + i), _mm512_set1_epi8(32));
            control != 0)
            return i + static_cast<std::size_t>(std::countr_zero(control));
    return N;
}

// 64 bytes a step, the last one a masked load of the bytes left, which
// reads nothing past them.
PRIXFER_AVX512_TARGET inline bool has_control(Avx512, const char* p, std::size_t n) {
    const __m512i below = _mm512_set1_epi8(32);
    for (; n > 64; p += 64, n -= 64)
        if (_mm512_cmplt_epu8_mask(_mm512_loadu_si512(p), below) != 0)
            return true;
    const __mmask64 left = _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(n));
    return _mm512_mask_cmplt_epu8_mask(left, _mm512_maskz_loadu_epi8(left, p), below) != 0;
}

// The bytes kept, picked out of the word by a bit extract (pext), from the
// mask of the bytes that are no blank: no branch on the symbol's shape.
PRIXFER_AVX512_TARGET inline char* put_without_blanks(Avx512, char* p, std::uint64_t w,
                                                      std::size_t size) {
    const __m128i v = _mm_cvtsi64_si128(static_cast<long long>(w));
    const auto kept = static_cast<unsigned>(
        _mm_mask_cmpneq_epi8_mask(static_cast<__mmask16>((1u << size) - 1), v, _mm_set1_epi8(' ')));
    const auto bytes =
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_movm_epi8(static_cast<__mmask16>(kept))));
    const std::uint64_t letters = _pext_u64(w, bytes);
    std::memcpy(p, &letters, sizeof letters);
    return p + std::popcount(kept);
}

// Whether the first n bytes at a and b are the same, by one masked compare
// of 32 bytes.
PRIXFER_AVX512_TARGET inline bool equal_prefix(Avx512, const char* a, const char* b,
                                               std::size_t n) {
    static_assert(short_field_read == 32);
    const __mmask32 want = _bzhi_u32(~0u, static_cast<unsigned>(n));
    return _mm256_mask_cmpneq_epi8_mask(
               want, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)),
               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b))) == 0;
}

// The classes in one step: each compare of the 64 bytes gives its mask.
PRIXFER_AVX512_TARGET inline ByteClasses byte_classes(Avx512, const char* text) {
    static_assert(byte_classes_read == 64);
    const __m512i v = _mm512_loadu_si512(text);
    const __m512i ctl = _mm512_sub_epi8(v, _mm512_set1_epi8('\t')); // tab to CR are 0 to 4
    const __m512i d = _mm512_sub_epi8(v, _mm512_set1_epi8('0'));
    ByteClasses c;
    c.point = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('.'));
    c.space = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(' ')) |
              _mm512_cmple_epu8_mask(ctl, _mm512_set1_epi8(4));
    c.number = _mm512_cmple_epu8_mask(d, _mm512_set1_epi8(9)) | c.point;
    return c;
}

// The column classes in one step, of 64 bytes (the flips past column_read
// are 0).
PRIXFER_AVX512_TARGET inline ColumnClasses column_classes(Avx512, const char* text,
                                                          const char* flip, std::size_t) {
    static_assert(column_flip_size == 64);
    const __m512i v = _mm512_xor_si512(_mm512_loadu_si512(text), _mm512_loadu_si512(flip));
    ColumnClasses c;
    c.blank = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(' '));
    c.digit =
        _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8('0')), _mm512_set1_epi8(9));
    return c;
}
#endif

} // namespace prixfer::platform
