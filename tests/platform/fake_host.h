// A host whose files are held in memory, linked into a test binary in place
// of the files of src/platform/posix/ or windows/: it implements host.h's
// primitives, so that the output's policy (src/platform/output.cpp) runs
// on it as it runs on a real host. Its files can be links, hard or
// symbolic, mounted over their names, devices, or of an owner a new file
// cannot be given; a directory can refuse a hidden name. Chosen calls
// fail, so that every way a run can fail is driven the same on every
// system.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fake {

// The failures of one file, or of standard output.
struct Faults {
    bool open = false;      // every open of it fails
    int reads_ok = -1;      // the reads that succeed before every later one fails; -1: all
    int writes_ok = -1;     // the same for writes
    bool close = false;     // its close fails
    bool sync = false;      // syncing it to the disk fails
    bool rename = false;    // renaming it over the file it replaces fails
    bool link = false;      // giving it its new name fails
    bool sync_dir = false;  // syncing its directory, once it is in place, fails
    bool reread = false;    // reading it again, to check its bytes, fails
    bool remove = false;    // deleting it fails
    bool second_fd = false; // a second descriptor of it, to read it again, cannot be had
};

// The host calls that a sweep counts and fails, across every file: one
// kind for each primitive of host.h that can fail. open: the input's open
// and the output's open for writing; rename: a file renamed over another;
// give: a new file given its name by the rename that replaces nothing;
// link: by a hard link; sync_dir: the directory synced once the file is in
// place; reread: the input read again before it is deleted; path, look,
// read_link, facts, names, resolve, empty, create, keep (owner and mode),
// mark, remove, lock: the primitives of those names; directory: the hold of
// the directory that the output's files are made in; remove_file: the
// input deleted.
enum class Call {
    open,
    read,
    write,
    sync,
    close,
    rename,
    give,
    link,
    sync_dir,
    reread,
    path,
    look,
    read_link,
    facts,
    names,
    resolve,
    empty,
    create,
    keep,
    mark,
    remove,
    lock,
    directory,
    remove_file,
};
inline constexpr Call every_call[] = {
    Call::open,      Call::read,  Call::write,    Call::sync,    Call::close,     Call::rename,
    Call::give,      Call::link,  Call::sync_dir, Call::reread,  Call::path,      Call::look,
    Call::read_link, Call::facts, Call::names,    Call::resolve, Call::empty,     Call::create,
    Call::keep,      Call::mark,  Call::remove,   Call::lock,    Call::directory, Call::remove_file,
};

// The nth call of a kind (from 1) fails: once, as a call to make again
// (a read or a write: io_again; the making of a file: its name found
// taken, so that another is drawn; any other call is made again by the
// host itself, as a real one makes a call that a signal interrupted); or
// for good, it and every later call of that kind on the same file.
struct Fault {
    Call call = Call::read;
    int nth = 0; // 0: none
    bool lasting = true;
};

struct Host {
    std::map<std::string, std::string> files; // every file, by name, with its bytes
    std::map<std::string, bool> read_only;    // files without a write permission
    std::map<std::string, Faults> faults;     // by name, also of a file not yet made
    // Symbolic links, by name, with their text: a name after the link's
    // own directory, or from the root where it starts with '/'.
    std::map<std::string, std::string> symlinks;
    // Hard links made before the run: a name, and the file's other name.
    std::map<std::string, std::string> hard_links;
    std::set<std::string> mounted;   // files mounted over their names (a bind mount)
    std::set<std::string> not_owned; // files whose owner a new file cannot be given
    std::set<std::string> devices;   // not regular files: what they take is kept in files
    // Names that the system takes for a device whatever the directory
    // holds (as NUL is on Windows).
    std::set<std::string> device_names;
    // Names that look() tells are devices rather than files, as the
    // Windows host tells a name that opens as no disk file.
    std::set<std::string> seen_as_devices;
    // Directories ("" for the current one, else "dir/") that refuse a name
    // that starts with a dot, and take any other.
    std::set<std::string> refusing;
    // Files whose lock another run holds for as long as this one runs, as
    // it checks the name and renames its own file over them.
    std::set<std::string> locked;
    bool no_noreplace_rename = false; // no rename that refuses to replace
    bool no_hard_links = false;
    std::string out; // what reached standard output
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
    // Another program's change to the names between the question and the
    // output's open (link_name, symlinks ...).
    std::function<void(Host&)> before_output_open;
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
// The holds of the ending events not let go yet: 0 once a run is over.
int holds();
// Gives the file named other the name too, a hard link, in place of
// whatever had the name: for a test's change during a run.
void link_name(const std::string& name, const std::string& other);

// The host's state, made new by reset().
Host& host();
void reset();

// The program's run with these arguments (argument 0 is supplied); answers
// its exit status.
int run(const std::vector<std::string>& args);

// What a run on this host gave: its exit status, standard output, every
// file with its bytes, what went straight to the console, the symbolic
// links, and which names still hold the file they held before the run
// (written in place, or not written at all).
struct Outcome {
    int status = -1;
    std::string out;
    std::map<std::string, std::string> files;
    std::string console;
    std::map<std::string, std::string> symlinks;
    std::set<std::string> same; // the names whose file is still the one there before
    bool operator==(const Outcome&) const = default;
};

// The set-up of a run on this host: the host made new, files put in place,
// set called to choose the faults, the sizes, the keys and the date, and
// the program run with args. The host stays as the run left it (calls(),
// struck()) until the next reset().
Outcome run_on(const std::map<std::string, std::string>& files,
               const std::vector<std::string>& args, const std::function<void(Host&)>& set = {});

} // namespace fake
