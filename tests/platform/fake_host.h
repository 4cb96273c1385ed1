// A host whose files are held in memory, linked into a test binary in place
// of the files of src/platform/posix/ or windows/. Chosen opens, reads,
// writes and closes fail, so that every way a run can fail is driven the
// same on every system.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fake {

// The failures of one file, or of standard output.
struct Faults {
    bool open = false;     // every open of it fails
    int reads_ok = -1;     // the reads that succeed before every later one fails; -1: all
    int writes_ok = -1;    // the same for writes
    bool close = false;    // its close fails
    bool sync = false;     // syncing it to the disk fails
    bool rename = false;   // renaming it over the file it replaces fails
    bool link = false;     // giving it its new name fails
    bool sync_dir = false; // syncing its directory, once it is in place, fails
    bool reread = false;   // reading it again, to check its bytes, fails
    bool remove = false;   // deleting it fails
    bool keep = false;     // a second descriptor of it, to read it again, cannot be had
};

// The host calls that a sweep counts and fails, across every file.
// rename: a replacement put over the old file; link: a new file given its
// name; sync_dir: the directory synced once the file is in place; reread:
// the input read again before it is deleted; remove: the input deleted.
enum class Call { open, read, write, sync, close, rename, link, sync_dir, reread, remove };

// The nth call of a kind (from 1) fails: once, as a call to make again
// (reads and writes only); or for good, it and every later call of that
// kind on the same file.
struct Fault {
    Call call = Call::read;
    int nth = 0; // 0: none
    bool lasting = true;
};

struct Host {
    std::map<std::string, std::string> files; // every file, by name, with its bytes
    std::map<std::string, bool> read_only;    // files without a write permission
    std::map<std::string, Faults> faults;     // by name, also of a file not yet made
    std::string out;                          // what reached standard output
    Faults out_faults;
    Fault fault;                  // a sweep's one failure
    std::size_t most_read = 0;    // the most bytes one read brings; 0: all asked for
    std::size_t most_reread = 0;  // the same for a read of the input read again
    std::size_t most_written = 0; // the same for a write
    bool out_is_device = false;   // a terminal: written without buffering
    std::string keys;             // the keys still to come; then none can
    std::string console;          // the letters and bells written straight to the console
    // A file that another program makes just before this one opens its
    // output: between the existence test and the open.
    std::optional<std::pair<std::string, std::string>> made_before_open;
    // A file that another program puts under the output's name after the
    // conversion, just before the run puts its own there.
    std::optional<std::pair<std::string, std::string>> made_before_finish;
    // Called before each read of a file, with its name and the count of
    // its reads so far: another program's change to it during the run.
    std::function<void(const std::string&, int)> before_read;
    std::uint16_t year = 2026;
    std::uint8_t month = 12;
};

// The calls of each kind made so far: a sweep runs until the nth call of
// its kind is never reached.
int calls(Call call);
// The file that a lasting sweep fault struck, standard_output for standard
// output; empty while it has not struck.
const std::string& struck();
inline const std::string standard_output = "(standard output)";

// The host's state, made new by reset().
Host& host();
void reset();

// The program's run with these arguments (argument 0 is supplied); answers
// its exit status.
int run(const std::vector<std::string>& args);

// What a run on this host gave: its exit status, standard output, every
// file with its bytes, and what went straight to the console.
struct Outcome {
    int status = -1;
    std::string out;
    std::map<std::string, std::string> files;
    std::string console;
    bool operator==(const Outcome&) const = default;
};

// The set-up of a run on this host: the host made new, files put in place,
// set called to choose the faults, the sizes, the keys and the date, and
// the program run with args. The host stays as the run left it (calls(),
// struck()) until the next reset().
Outcome run_on(const std::map<std::string, std::string>& files,
               const std::vector<std::string>& args, const std::function<void(Host&)>& set = {});

} // namespace fake
