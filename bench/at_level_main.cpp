// prixfer_at_level: the program with the override of the vector level, for
// the benchmarks. A level that PRIXFER_SIMD_LEVEL names but this processor
// does not run (or a value that names none) stops it before anything is
// converted, so that no figure is taken at a level it did not run.
#include "convert/run.h"
#include "platform/simd/level.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    using namespace prixfer::platform;
    const char* value = std::getenv("PRIXFER_SIMD_LEVEL");
    if (const char* why = level_refused(value, widest_level())) {
        std::fprintf(stderr,
                     "prixfer_at_level: PRIXFER_SIMD_LEVEL=%s %s; this processor runs up to %s\n",
                     value, why, level_name(widest_level()));
        return 2;
    }
    return prixfer::run(argc, argv);
}
