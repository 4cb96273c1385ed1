// Which program the end-to-end tests run (run_program.h): PRIXFER_BIN from
// the environment, so that the tests can check a program installed from a
// package, else the one this build made, PRIXFER_BUILT_PROGRAM.
#include "run_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace e2e {

namespace {

#ifndef _WIN32
// The directory the test program was started in, as an absolute path.
std::string start_directory() {
    std::string dir(4096, '\0');
    if (::getcwd(dir.data(), dir.size()) == nullptr)
        return {};
    dir.resize(std::strlen(dir.c_str()));
    return dir;
}

bool is_program(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// PRIXFER_BIN as the tests can start it from any directory: every run
// starts the program in a temporary directory of its own, where a relative
// path names nothing. A name without a slash is looked up on PATH, as a
// shell looks it up; a relative path is taken from the directory the test
// program was started in; an absolute path stays. Empty when a name is not
// on PATH.
std::string resolve(const std::string& named) {
    std::string here = start_directory();
    auto absolute = [&](const std::string& path) {
        return path.empty() || path[0] == '/' ? path : here + "/" + path;
    };
    if (named.find('/') != std::string::npos)
        return absolute(named);
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    std::size_t from = 0;
    for (;;) {
        std::size_t to = dirs.find(':', from);
        std::string dir =
            dirs.substr(from, to == std::string::npos ? std::string::npos : to - from);
        // An empty entry is the current directory.
        std::string candidate = absolute((dir.empty() ? std::string(".") : dir) + "/" + named);
        if (is_program(candidate))
            return candidate;
        if (to == std::string::npos)
            return {};
        from = to + 1;
    }
}
#endif

struct Program {
    std::string named; // PRIXFER_BIN, or empty
    std::string file;  // what the tests start; empty when PRIXFER_BIN names nothing
};

const Program& program() {
    static const Program p = [] {
        const char* named = std::getenv("PRIXFER_BIN");
        if (named == nullptr || *named == '\0')
            return Program{{}, PRIXFER_BUILT_PROGRAM};
#ifdef _WIN32
        return Program{named, named};
#else
        return Program{named, resolve(named)};
#endif
    }();
    return p;
}

} // namespace

const char* program_file() {
    const Program& p = program();
    return p.file.empty() ? p.named.c_str() : p.file.c_str();
}

namespace {

// Says once, before the first test, which program the tests run when it
// is not this build's, as resolved; one that PATH does not hold fails the
// run before any test starts it.
class ProgramNamed : public testing::Environment {
  public:
    void SetUp() override {
        const Program& p = program();
        if (p.named.empty())
            return;
        if (p.file.empty())
            FAIL() << "PRIXFER_BIN=" << p.named
                   << " names no program: a name without a slash is looked up on PATH, "
                      "and PATH holds none of that name";
        if (p.file == p.named)
            std::printf("PRIXFER_BIN: the end-to-end tests run %s, not this build's %s\n",
                        p.file.c_str(), PRIXFER_BUILT_PROGRAM);
        else
            std::printf("PRIXFER_BIN: the end-to-end tests run %s (PRIXFER_BIN=%s), not this "
                        "build's %s\n",
                        p.file.c_str(), p.named.c_str(), PRIXFER_BUILT_PROGRAM);
    }
};

// Resolved here, while the process is in the directory it was started in.
[[maybe_unused]] const char* const resolved_at_start = program_file();

[[maybe_unused]] testing::Environment* const program_named =
    testing::AddGlobalTestEnvironment(new ProgramNamed);

} // namespace

} // namespace e2e
