#include "platform/simd/level.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace prixfer::platform {

Level widest_level() {
#if PRIXFER_SIMD_AVX512
    __builtin_cpu_init(); // the level may be asked before main
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi") &&
        __builtin_cpu_supports("bmi2"))
        return Level::avx512;
#endif
    return sse2_built ? Level::sse2 : Level::scalar;
}

Level level_named(const char* value, Level widest) {
    if (value == nullptr)
        return widest;
    for (Level level : {Level::scalar, Level::sse2, Level::avx512})
        if (level <= widest && std::strcmp(value, level_name(level)) == 0)
            return level;
    return widest;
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
