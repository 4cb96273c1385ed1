// What the end-to-end tests check of the files a run leaves, and the small
// file systems some of them run on.
#pragma once

#include "run_program.h"

#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// The names of every entry of dir, subdirectories included, sorted; links
// named as themselves, not resolved as TempDir::list() resolves them.
std::vector<std::string> entries(const TempDir& dir);

// The file name holds exactly bytes; a short message where it does not.
void expect_bytes(const TempDir& dir, std::string_view name, const std::string& bytes,
                  std::string_view what = {});

// While a run goes on: each entry of dir that was not there before, and is
// not one of made, is a hidden file that no *.PX pattern matches, as the
// file that a replacement is written to must be.
void expect_only_hidden_new_entries(const TempDir& dir, const std::vector<std::string>& before,
                                    const std::vector<std::string>& made = {});

// The output of a run that failed to write its price file: what comes
// before the conversion, the message once at the end, and no summary.
void expect_failed_write(const std::string& out, const std::string& head,
                         const std::string& out_name);

// What the link name in dir holds; "<not a link>" where it is none.
std::string link_text(const TempDir& dir, std::string_view name);

// A tmpfs of the given size mounted on a new directory of dir, unmounted
// again at the end.
class SmallFileSystem {
  public:
    SmallFileSystem(const TempDir& dir, std::string_view name, std::string_view size);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return mounted_; }
    std::string why_not() const;

  private:
    std::string path_;
    bool mounted_ = false;
    int error_ = 0;
};

} // namespace e2e
