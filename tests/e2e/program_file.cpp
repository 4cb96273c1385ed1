// Which program the end-to-end tests run (run_program.h): PRIXFER_BIN from
// the environment, so that the tests can check a program installed from a
// package, else the one this build made, PRIXFER_BUILT_PROGRAM.
#include "run_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace e2e {

const char* program_file() {
    static const char* const file = [] {
        const char* named = std::getenv("PRIXFER_BIN");
        return named != nullptr && *named != '\0' ? named : PRIXFER_BUILT_PROGRAM;
    }();
    return file;
}

namespace {

// Says once, before the first test, which program the tests run when it
// is not this build's.
class ProgramNamed : public testing::Environment {
  public:
    void SetUp() override {
        if (std::strcmp(program_file(), PRIXFER_BUILT_PROGRAM) != 0)
            std::printf("PRIXFER_BIN: the end-to-end tests run %s, not this build's %s\n",
                        program_file(), PRIXFER_BUILT_PROGRAM);
    }
};

[[maybe_unused]] testing::Environment* const program_named =
    testing::AddGlobalTestEnvironment(new ProgramNamed);

} // namespace

} // namespace e2e
