// The vector levels that this build has and this processor runs
// (platform/simd/level.h), from the scalar twins up, for the tests that run the
// same cases at each; and the level set for a scope.
#pragma once

#include "platform/simd/level.h"

#include <vector>

namespace prixfer::test {

inline std::vector<platform::Level> levels_here() {
    std::vector<platform::Level> levels;
    for (platform::Level level :
         {platform::Level::scalar, platform::Level::sse2, platform::Level::avx512})
        if (level <= platform::widest_level())
            levels.push_back(level);
    return levels;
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
