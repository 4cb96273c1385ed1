#include "temp_dir.h"
#include "posix_compat.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "prixfer-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a directory " + pattern);
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string TempDir::at(std::string_view name) const {
    return path_ + "/" + std::string(name);
}

void TempDir::write(std::string_view name, std::string_view bytes) const {
    std::ofstream f(at(name), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f)
        throw std::runtime_error("cannot write " + at(name));
}

std::string TempDir::read(std::string_view name) const {
    std::ifstream f(at(name), std::ios::binary);
    if (!f)
        return "<missing " + std::string(name) + ">";
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void TempDir::make_dir(std::string_view name) const {
    fs::create_directory(at(name));
}

bool TempDir::has(std::string_view name) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(at(name), ec));
}

std::vector<std::string> TempDir::list() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(path_))
        names.push_back(fs::relative(e.path(), path_).string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace test
