#include "platform/simd/level.h"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace prixfer::platform {

namespace {

// The reason for a name that names no level, with every level's name from
// the table: "names no level (scalar, sse2, avx512)".
constexpr auto no_such_level = [] {
    std::array<char, 128> text{};
    std::size_t n = 0;
    auto put = [&](const char* s) {
        while (*s != '\0')
            text[n++] = *s++;
    };
    put("names no level (");
    for (const LevelRow& row : level_rows) {
        if (row.level != Level::scalar)
            put(", ");
        put(row.name);
    }
    put(")");
    return text;
}();

} // namespace

Features processor_features() {
    Features f;
    // A build for SSE2 runs only where the processor has it.
    f.sse2 = sse2_built;
#if PRIXFER_SIMD_AVX512
    __builtin_cpu_init(); // the level may be asked before main
    f.avx512f = __builtin_cpu_supports("avx512f");
    f.avx512bw = __builtin_cpu_supports("avx512bw");
    f.avx512vl = __builtin_cpu_supports("avx512vl");
    f.bmi = __builtin_cpu_supports("bmi");
    f.bmi2 = __builtin_cpu_supports("bmi2");
#endif
    return f;
}

Level widest_level() {
    return widest_level_for(processor_features());
}

const LevelRow* level_row(const char* name) {
    for (const LevelRow& row : level_rows)
        if (std::strcmp(name, row.name) == 0)
            return &row;
    return nullptr;
}

Level level_named(const char* value, Level widest) {
    if (value == nullptr)
        return widest;
    const LevelRow* row = level_row(value);
    return row != nullptr && row->level <= widest ? row->level : widest;
}

const char* level_refused(const char* value, Level widest) {
    if (value == nullptr)
        return nullptr;
    const LevelRow* row = level_row(value);
    if (row == nullptr)
        return no_such_level.data();
    if (!row->built)
        return "names a level this build does not have";
    if (row->level > widest)
        return "names a level this processor does not run";
    return nullptr;
}

Level chosen_level() {
#if defined(PRIXFER_SIMD_LEVEL_OVERRIDE)
    // Only in the builds of the tests and the benchmarks: the program as
    // built for users takes what it does from its command line alone.
    return level_named(std::getenv("PRIXFER_SIMD_LEVEL"), widest_level());
#else
    return widest_level();
#endif
}

Level running_level = chosen_level();

} // namespace prixfer::platform
