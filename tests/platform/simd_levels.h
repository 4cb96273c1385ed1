// The vector levels that this build has and this processor runs
// (platform/simd/level.h), from the scalar twins up, for the tests that run the
// same cases at each; and the level set for a scope.
#pragma once

#include "platform/simd/level.h"

#include <cstdlib>
#include <vector>

namespace prixfer::test {

inline std::vector<platform::Level> levels_here() {
    std::vector<platform::Level> levels;
    for (const platform::LevelRow& row : platform::level_rows)
        if (row.level <= platform::widest_level())
            levels.push_back(row.level);
    return levels;
}

// Why the level that the environment asks for (PRIXFER_SIMD_LEVEL) cannot
// run here, for a test to skip with; null where none is asked, or the one
// asked runs. The level is chosen before main, as the program chooses it:
// a level refused leaves the widest running, which no test may take for
// the one asked.
inline const char* requested_level_refused() {
    return platform::level_refused(std::getenv("PRIXFER_SIMD_LEVEL"), platform::widest_level());
}

// run_level is level while this lives, and as it was after.
class AtLevel {
  public:
    explicit AtLevel(platform::Level level) { platform::run_level() = level; }
    ~AtLevel() { platform::run_level() = before_; }
    AtLevel(const AtLevel&) = delete;
    AtLevel& operator=(const AtLevel&) = delete;

  private:
    platform::Level before_ = platform::run_level();
};

} // namespace prixfer::test
