// A directory of a test's own in the temporary folder, for the files it
// writes and reads: made fresh, removed with its contents at the end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // The path of the entry name in the directory.
    std::string at(std::string_view name) const;

    // Makes or replaces the file name with exactly bytes.
    void write(std::string_view name, std::string_view bytes) const;
    // Every byte of the file name; "<missing name>" when it cannot be read.
    std::string read(std::string_view name) const;
    void make_dir(std::string_view name) const;
    // Whether an entry of that name exists; links are not followed.
    bool has(std::string_view name) const;
    // The names of every entry, subdirectories included, sorted.
    std::vector<std::string> list() const;

  private:
    std::string path_;
};

} // namespace test
