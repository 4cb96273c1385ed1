// The host of fake_host.h: host.h's operations and primitives and the rest
// of platform.h that the hosts (src/platform/posix/, windows/) implement,
// over files in memory.
#include "platform/fake_host.h"
#include "convert/run.h"
#include "platform/host.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace fake {

namespace {

// Keeps a whole file system in two maps, names to bytes and names to symbolic link texts, and
// answers the program's system calls from them, so that a run needs no disk. A single State holds
// these with the open descriptors, the locks and a number for each file, which plays the part of
// an inode: links share it, and a name given a new file gets a new one. Most operations first pass
// through sweep(), which counts the call and may make it fail, then look at the per-file faults
// that the test set, then act on the maps. A test goes through run_on(), which resets the State
// before it fills it, since everything here is global and would otherwise leak from one run into
// the next.
constexpr int stdout_number = 1;

// An open file: the name of the file it opened (links followed), which
// file that was, and, for reading, the next byte.
struct Open {
    std::string name;
    // The number is taken at the open and stays, so a descriptor can be told from whatever file
    // has its name later. Bytes, however, are still reached by name.
    std::int64_t id = 0;
    std::size_t pos = 0;
    // Counts the reads begun before the current one; before_read is given it, so a test can act
    // between two chosen reads.
    int reads = 0;
    bool kept = false; // a second descriptor, only to read the file again
};

struct State {
    Host host;
    std::map<int, Open> open; // by descriptor; standard output is not here
    std::map<Call, int> calls;
    std::string failing; // the file of a lasting sweep fault, once it struck
    // Serves as both the modification and the change time in fake_state(), so two changes in a row
    // are told apart, as no clock would guarantee.
    std::map<std::string, std::int64_t> versions; // each change of a file's bytes
    std::map<std::string, std::int64_t> ids;      // which file is under each name
    // A file made by create() under another name than the last one looked
    // at or resolved: the file it is made for, whose faults it takes.
    std::map<std::string, std::string> made_for;
    // Set by look(path), and by resolve(), but not by look(dir, name): looking at a temporary name
    // must not hide the output it is made for, which create() reads here.
    std::string about;                 // the last path looked at or resolved
    int holds = 0;                     // the ending events held off
    std::map<std::int64_t, int> locks; // by file, the descriptor that holds its lock
    std::map<int, std::string> dirs;   // directories held, by number: their paths, with a '/'
    // Starts far from next_fd, so a directory's number is not easily taken for a file descriptor.
    int next_dir = 1000;
    // Starts at 1 because id_of() reads 0 as "no number yet".
    std::int64_t next_id = 1;
    int next_fd = 3;
};

// The one State behind the whole fake, built at first use. reset() assigns over it in place, so a
// reference from host() stays valid, though its contents are new.
State& state() {
    static State s;
    return s;
}

// The reference points into the open file's entry and dies with it at close_fd(). A descriptor
// that is not open makes at() throw, so misuse ends the test instead of reading some other file.
const std::string& name_of(int fd) {
    return fd == stdout_number ? standard_output : state().open.at(fd).name;
}

// A file being made fails as the name it is made for says.
const std::string& faults_name(const std::string& name) {
    auto it = state().made_for.find(name);
    return it == state().made_for.end() ? name : it->second;
}
// The faults that a descriptor's reads, writes, sync and close take. For a temporary file made for
// OUT.PX these are the faults set on OUT.PX, since a test cannot know the temporary name
// beforehand.
Faults& faults_of(int fd) {
    if (fd == stdout_number)
        return host().out_faults;
    return host().faults[faults_name(state().open.at(fd).name)];
}

// Counts one more call against a limit of calls that succeed.
bool succeeds(int& ok) {
    // Zero means that no call is left; a negative limit is never reached nor counted down. With 2,
    // two calls succeed and the third and later ones fail.
    if (ok == 0)
        return false;
    if (ok > 0)
        --ok;
    return true;
}

enum class Swept { ok, again, failed };

// One more call of a kind, on the file of that name: whether the sweep's
// fault takes it.
Swept sweep(Call call, const std::string& name) {
    // Calls are numbered by kind, over all files together. With a lasting fault at nth = 2, call 2
    // on A fails and marks A; call 3 on B passes, and call 4 on A fails again.
    const Fault& f = host().fault;
    // Counted before anything is decided, so a run without a fault still tells, through calls(),
    // how many places there are to put one.
    int n = ++state().calls[call];
    if (f.nth == 0 || f.call != call)
        return Swept::ok;
    if (f.lasting && n > f.nth && state().failing == name)
        return Swept::failed;
    if (n != f.nth)
        return Swept::ok;
    // A passing fault means something only for reads and writes, which can be asked to try again;
    // other calls go on as if nothing had happened.
    if (!f.lasting)
        return call == Call::read || call == Call::write ? Swept::again : Swept::ok;
    state().failing = name;
    return Swept::failed;
}

// The same for a read or a write: 0 to go on, else what the call answers.
long swept_io(Call call, const std::string& name) {
    switch (sweep(call, name)) {
    case Swept::again:
        return prixfer::platform::host::io_again;
    case Swept::failed:
        return prixfer::platform::host::io_failed;
    case Swept::ok:
        break;
    }
    return 0;
}

// The file under a name: made anew, or moved there from another name.
std::int64_t id_of(const std::string& name) {
    // operator[] makes a missing entry with 0, which is then given the next free number; files put
    // straight into the map by a test are numbered this way at their first use.
    std::int64_t& id = state().ids[name];
    if (id == 0)
        id = state().next_id++;
    return id;
}
void made_anew(const std::string& name) {
    // A fresh number, even where the name had one: descriptors opened on the earlier file stop
    // matching the name in names_file().
    state().ids[name] = state().next_id++;
}

int open_fd(const char* name) {
    int fd = state().next_fd++;
    state().open[fd] = {name, id_of(name)};
    return fd;
}

// The names of one file, its hard links.
std::uint64_t links_of(const std::string& name) {
    std::uint64_t n = 0;
    // Numbers given while counting go into ids, not into the map being walked, so the loop stays
    // valid. A name with one hard link beside it gives 2.
    const std::int64_t id = id_of(name);
    for (const auto& [other, bytes] : host().files)
        if (id_of(other) == id)
            ++n;
    return n;
}

// A change of a file's bytes, which its other names show too.
void changed(const std::string& name) {
    // The version moves even where the name has no file, so a file made there later does not
    // repeat an earlier time.
    ++state().versions[name];
    auto it = host().files.find(name);
    if (it == host().files.end())
        return;
    const std::int64_t id = id_of(name);
    // Each name has its own copy of the bytes, so a hard link is kept true by copying them to
    // every other name with the same number. Names without a number yet cannot share one and are
    // passed over.
    for (auto& [other, bytes] : host().files)
        if (other != name && state().ids.count(other) != 0 && state().ids.at(other) == id) {
            bytes = it->second;
            ++state().versions[other];
        }
}

// The number goes along with the bytes, so a descriptor open on the moved file matches the new
// name, and one open on the file that was there no longer does. The two names must differ, or the
// erase would drop the file itself.
void moved(const std::string& from, const std::string& to) {
    host().files[to] = host().files[from];
    host().files.erase(from);
    state().ids[to] = id_of(from);
    state().ids.erase(from);
    ++state().versions[to];
}

// Whether an entry has the name: a file or a symbolic link.
bool exists_at(const std::string& name) {
    return host().files.count(name) != 0 || host().symlinks.count(name) != 0;
}

// The name a path comes to, its symbolic links followed: a link's text
// after the link's own directory, or from the root.
std::string followed(std::string name) {
    // The limit of 8 ends a ring of links, which would otherwise go round for ever; the name then
    // reached is returned as it is.
    for (int hops = 0; hops < 8; ++hops) {
        auto it = host().symlinks.find(name);
        if (it == host().symlinks.end())
            break;
        const std::string& text = it->second;
        // Without a slash rfind() gives npos, and adding 1 makes it 0, so the directory part is
        // empty. A link dir/L with the text T leads to dir/T; with the text /T it leads to T, as
        // the map's names have no leading slash.
        name = text[0] == '/' ? text.substr(1) : name.substr(0, name.rfind('/') + 1) + text;
    }
    return name;
}

bool same_but_case(const std::string& a, const std::string& b) {
    // Folds the ASCII letters alone, so the answer does not hang on the locale.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

Host& host() {
    return state().host;
}

void reset() {
    state() = State{};
}

int calls(Call call) {
    return state().calls[call];
}

const std::string& struck() {
    return state().failing;
}

int holds() {
    return state().holds;
}

// Both names get one number, which is what makes changed() and links_of() treat them as one file.
// The other name must exist, or at() throws.
void link_name(const std::string& name, const std::string& other) {
    host().symlinks.erase(name);
    host().files[name] = host().files.at(other);
    state().ids[name] = id_of(other);
}

int run(const std::vector<std::string>& args) {
    // The pointers borrow the strings of args, which live until the run returns; the null at the
    // end is there as for main() and is not counted in the argument count.
    std::vector<const char*> argv{"prixfer"};
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return prixfer::run(static_cast<int>(args.size() + 1), argv.data());
}

Outcome run_on(const std::map<std::string, std::string>& files,
               const std::vector<std::string>& args, const std::function<void(Host&)>& set) {
    reset();
    host().files = files;
    if (set)
        set(host());
    // Linked after set has run, since set may be what asks for the links, and before the numbers
    // are noted below.
    for (const auto& [name, other] : host().hard_links) {
        host().files[name] = host().files[other];
        state().ids[name] = id_of(other);
    }
    // Noting the numbers before the run shows which names still have their old file after it: a
    // file written in place stays in same, while one replaced by a rename drops out, even with
    // equal bytes.
    std::map<std::string, std::int64_t> before;
    for (const auto& [name, bytes] : host().files)
        before[name] = id_of(name);
    const int status = run(args);
    std::set<std::string> same;
    for (const auto& [name, id] : before)
        if (host().files.count(name) != 0 && id_of(name) == id)
            same.insert(name);
    return {status, host().out, host().files, host().console, host().symlinks, same};
}

} // namespace fake

namespace prixfer::platform {

namespace host {

// A swept fault and a fault set on the name look alike to the caller: -1, with nothing opened.
int open_read_fd(const char* name) {
    if (fake::sweep(fake::Call::open, name) != fake::Swept::ok)
        return -1;
    if (fake::host().files.count(name) == 0 || fake::host().faults[name].open)
        return -1;
    return fake::open_fd(name);
}

bool path_of(const char* name, Path& path, bool& device) {
    device = fake::host().device_names.count(name) != 0;
    // Another program's file, made between the existence test and the open.
    if (auto& made = fake::host().made_before_open; made && made->first == name) {
        fake::host().files[made->first] = made->second;
        fake::made_anew(made->first);
        made.reset();
    }
    // The hook is taken out and cleared before it is called, so it runs once even if it comes back
    // here. The explicit nullptr is needed, as a moved-from std::function is left in an
    // unspecified state.
    if (auto change = std::move(fake::host().before_output_open)) {
        fake::host().before_output_open = nullptr;
        change(fake::host());
    }
    // Room is needed for the terminator as well: a path of 10 characters fits an array of 11, not
    // one of 10.
    std::size_t n = std::strlen(name);
    if (fake::sweep(fake::Call::path, name) != fake::Swept::ok || n >= path.size())
        return false;
    std::memcpy(path.data(), name, n + 1);
    return true;
}

namespace {

// The path of name in dir.
std::string in(const Dir& dir, const Char* name) {
    // The held path is empty or ends with a slash, so plain joining gives the name used in the
    // maps. A closed directory makes at() throw.
    return fake::state().dirs.at(dir.fd) + name;
}

// A call that failed answers unknown, kept apart from missing, so that the caller does not take an
// error for a free name. Links are tested before files and not followed: the answer is about the
// link itself.
Look look_at(const std::string& path) {
    if (fake::sweep(fake::Call::look, path) != fake::Swept::ok)
        return {Kind::unknown};
    if (fake::host().symlinks.count(path) != 0)
        return {Kind::link, 1, static_cast<std::uint64_t>(fake::id_of(path)), 1};
    if (fake::host().files.count(path) == 0)
        return {Kind::missing};
    if (fake::host().seen_as_devices.count(path) != 0)
        return {Kind::device};
    const auto id = static_cast<std::uint64_t>(fake::id_of(path));
    return {Kind::entry, 1, id, fake::links_of(path)};
}

} // namespace

Look look(const Char* path) {
    fake::state().about = path;
    return look_at(path);
}

Look look(const Dir& dir, const Char* name) {
    return look_at(in(dir, name));
}

bool open_directory(const Char* path, Dir& dir) {
    std::string name = path;
    if (fake::sweep(fake::Call::directory, name) != fake::Swept::ok)
        return false;
    dir.fd = fake::state().next_dir++;
    // Takes the path of a file and holds the directory part: sub/OUT.PX gives sub/, and OUT.PX
    // gives an empty string. Whether there is such a directory is not checked.
    fake::state().dirs[dir.fd] = name.substr(0, name.rfind('/') + 1);
    return true;
}

void close_directory(Dir& dir) {
    fake::state().dirs.erase(dir.fd);
    dir.fd = -1;
}

bool movable_onto(const Char*) {
    return true;
}

bool read_link(const Char* path, Path& text) {
    auto it = fake::host().symlinks.find(path);
    if (fake::sweep(fake::Call::read_link, path) != fake::Swept::ok ||
        it == fake::host().symlinks.end() || it->second.size() >= text.size())
        return false;
    std::memcpy(text.data(), it->second.c_str(), it->second.size() + 1);
    return true;
}

// Opens what the path leads to without creating or emptying it; create() and empty() are separate
// steps. The sweep goes by the path as given, the set faults by the name it leads to. Where -1
// comes from a link that leads to no file, dangling says so, which tells it from a name that is
// simply free.
int open_for_writing(const Char* path, bool& replaceable, bool& dangling) {
    replaceable = true;
    dangling = false;
    std::string name = fake::followed(path);
    if (fake::sweep(fake::Call::open, path) != fake::Swept::ok || fake::host().faults[name].open)
        return -1;
    if (fake::host().files.count(name) == 0) {
        dangling = fake::host().symlinks.count(path) != 0;
        return -1;
    }
    return fake::open_fd(name.c_str());
}

bool facts_of(int fd, Facts& facts) {
    const std::string& name = fake::name_of(fd);
    if (fake::sweep(fake::Call::facts, name) != fake::Swept::ok)
        return false;
    facts.regular = fake::host().devices.count(name) == 0;
    facts.writable = !fake::host().read_only[name];
    facts.links = fake::links_of(name);
    facts.device = 1;
    // Owner 0 stands for a file that the run can imitate and 1 for one it cannot:
    // keep_owner_and_mode() answers cannot for the latter.
    facts.owner = fake::host().not_owned.count(name) != 0 ? 1 : 0;
    facts.group = 0;
    facts.mode = 0644;
    return true;
}

// Compares the numbers taken at the open, so two hard links opened separately are the same file,
// and a descriptor not open matches nothing.
bool same_open_file(int fd, int other) {
    auto a = fake::state().open.find(fd);
    auto b = fake::state().open.find(other);
    return a != fake::state().open.end() && b != fake::state().open.end() &&
           a->second.id == b->second.id;
}

// False once another file has been made or moved under the name, though the name is unchanged. A
// failed call answers false too, so false does not prove that the file is gone.
bool names_file(const Char* path, int fd) {
    if (fake::sweep(fake::Call::names, path) != fake::Swept::ok)
        return false;
    std::string name = fake::followed(path);
    return fake::host().files.count(name) != 0 && fake::id_of(name) == fake::state().open.at(fd).id;
}

Resolved resolve(const Char* path, int, Path& target) {
    fake::state().about = path;
    if (fake::sweep(fake::Call::resolve, path) != fake::Swept::ok)
        return Resolved::unknown;
    std::string name = fake::followed(path);
    if (name.size() >= target.size())
        return Resolved::unknown;
    std::memcpy(target.data(), name.c_str(), name.size() + 1);
    // From here on the resolved name, not the link, is what a temporary file is made for, so
    // create() takes the faults set on the link's target.
    fake::state().about = name;
    return Resolved::found;
}

bool mounted_over(int, std::uint64_t, const Char* target) {
    return fake::host().mounted.count(target) != 0;
}

bool empty(int fd) {
    const std::string& name = fake::name_of(fd);
    // A device cannot be emptied (EINVAL).
    if (fake::sweep(fake::Call::empty, name) != fake::Swept::ok ||
        fake::host().devices.count(name) != 0)
        return false;
    fake::host().files[name].clear();
    // Clearing touches this name's copy alone; changed() empties the other hard links.
    fake::changed(name);
    return true;
}

int create(const Dir& dir, const Char* entry, const Facts*, Refusal& why) {
    const std::string name = in(dir, entry);
    const std::string& about = fake::state().about;
    // With OUT.PX last looked at, a file made under another name is charged to OUT.PX, and one
    // made as OUT.PX to itself.
    const std::string& target = name == about ? name : about;
    why = Refusal::other;
    switch (fake::sweep(fake::Call::create, target)) {
    case fake::Swept::again:
        why = Refusal::taken;
        return -1;
    case fake::Swept::failed:
        return -1;
    case fake::Swept::ok:
        break;
    }
    if (fake::host().faults[target].open)
        return -1;
    // A symbolic link counts as taken even if it leads nowhere, as with O_EXCL.
    if (fake::host().files.count(name) != 0 || fake::host().symlinks.count(name) != 0) {
        why = Refusal::taken;
        return -1;
    }
    const std::size_t start = name.rfind('/') + 1; // 0 without a directory
    // Such a directory refuses entries that begin with a dot but lets others be made, so a test
    // can bar the temporary file and still allow the output under its own name.
    if (name[start] == '.' && fake::host().refusing.count(name.substr(0, start)) != 0) {
        why = Refusal::denied;
        return -1;
    }
    why = Refusal::none;
    fake::host().files[name].clear();
    // The new number comes before changed(): with one left from an earlier file of this name, the
    // other hard links of that file would be emptied along with it. It also comes before
    // open_fd(), which copies it.
    fake::made_anew(name);
    fake::changed(name);
    if (name != target)
        fake::state().made_for[name] = target;
    return fake::open_fd(name.c_str());
}

Kept keep_owner_and_mode(int fd, const Facts& old) {
    if (fake::sweep(fake::Call::keep, fake::name_of(fd)) != fake::Swept::ok)
        return Kept::failed;
    return old.owner == 0 ? Kept::yes : Kept::cannot;
}

bool mark(int fd, Mark& m) {
    if (fake::sweep(fake::Call::mark, fake::name_of(fd)) != fake::Swept::ok)
        return false;
    m.first = static_cast<std::uint64_t>(fake::state().open.at(fd).id);
    return true;
}

void remove_marked(const Dir& dir, const Char* name, const Mark& m) {
    const std::string path = in(dir, name);
    // The name alone is not enough: if another file has taken it since mark(), the numbers differ
    // and that file stays.
    if (fake::host().files.count(path) != 0 &&
        static_cast<std::uint64_t>(fake::id_of(path)) == m.first)
        remove(dir, name);
}

void drop_mark(Mark& m) {
    m = {};
}

bool sync(int fd) {
    const std::string& name = fake::name_of(fd);
    return fake::sweep(fake::Call::sync, name) == fake::Swept::ok && !fake::faults_of(fd).sync;
}

Moved rename_without_replacing(const Dir& dir, const Char* entry, const Char* to) {
    const std::string from = in(dir, entry);
    // Asked before the sweep, so a call that the host does not support is not counted as a place
    // for a fault.
    if (fake::host().no_noreplace_rename)
        return Moved::unsupported;
    if (fake::sweep(fake::Call::give, to) != fake::Swept::ok || fake::host().faults[to].link)
        return Moved::failed;
    if (fake::exists_at(to))
        return Moved::taken;
    fake::moved(from, to);
    return Moved::yes;
}

Moved link(const Dir& dir, const Char* entry, const Char* to) {
    const std::string from = in(dir, entry);
    if (fake::host().no_hard_links)
        return Moved::unsupported;
    if (fake::sweep(fake::Call::link, to) != fake::Swept::ok || fake::host().faults[to].link)
        return Moved::failed;
    if (fake::exists_at(to))
        return Moved::taken;
    fake::host().files[to] = fake::host().files[from];
    fake::state().ids[to] = fake::id_of(from);
    // Gives both names a new version, since a new link alters a file's change time as well. The
    // entry stays until it is removed, and until then links_of() counts both.
    fake::changed(to);
    return Moved::yes;
}

bool rename_over(const Dir& dir, const Char* entry, const Char* to) {
    const std::string from = in(dir, entry);
    // Nothing is renamed over a file mounted there (EBUSY).
    if (fake::sweep(fake::Call::rename, to) != fake::Swept::ok || fake::host().faults[to].rename ||
        fake::host().mounted.count(to) != 0)
        return false;
    // The rename replaces a link itself, not the file it leads to. Left in place, the link would
    // still be followed and hide the new file.
    fake::host().symlinks.erase(to);
    fake::moved(from, to);
    return true;
}

bool remove(const Dir& dir, const Char* name) {
    const std::string path = in(dir, name);
    if (fake::sweep(fake::Call::remove, path) != fake::Swept::ok)
        return false;
    // Must come while the name still has its number, by which changed() finds the other hard links
    // and moves their change time too.
    fake::changed(path);
    fake::state().ids.erase(path);
    return fake::host().files.erase(path) != 0;
}

bool sync_directory(const Char* path) {
    return fake::sweep(fake::Call::sync_dir, path) == fake::Swept::ok &&
           !fake::host().faults[path].sync_dir;
}

// Locks of files, by which file, with the descriptor that holds each.
Locking lock(int fd, Lock& lock) {
    if (fake::sweep(fake::Call::lock, fake::name_of(fd)) != fake::Swept::ok)
        return Locking::failed;
    const std::int64_t id = fake::state().open.at(fd).id;
    // These stand for locks held by another program. They are found by file number, so the lock is
    // busy under any hard link of a listed name.
    for (const std::string& name : fake::host().locked)
        if (fake::host().files.count(name) != 0 && fake::id_of(name) == id)
            return Locking::busy;
    // emplace() leaves an existing holder in place: the same descriptor may lock again, while a
    // second descriptor on the same file is told busy.
    auto [it, taken] = fake::state().locks.emplace(id, fd);
    if (!taken && it->second != fd)
        return Locking::busy;
    lock.held = static_cast<std::uint64_t>(id);
    return Locking::yes;
}

void unlock(Lock& lock) {
    fake::state().locks.erase(static_cast<std::int64_t>(lock.held));
    lock = {};
}

void pause_briefly() {}

void hold_ending() {
    // Holds nest by counting, so a test can see from holds() being 0 after a run that each was let
    // go.
    ++fake::state().holds;
}

void let_ending() {
    --fake::state().holds;
}

void ending() {}

int keep_fd(int fd) {
    if (fake::host().faults[fake::name_of(fd)].second_fd)
        return -1;
    // The new entry has its own position, 0, and its own number to close. Adding to a std::map
    // leaves the reference from name_of() valid.
    int kept = fake::open_fd(fake::name_of(fd).c_str());
    fake::state().open[kept].kept = true;
    return kept;
}

long read_at(int fd, char* buf, std::size_t size, std::uint64_t offset) {
    const std::string& name = fake::name_of(fd);
    if (fake::sweep(fake::Call::reread, name) != fake::Swept::ok ||
        fake::host().faults[name].reread)
        return io_failed;
    auto it = fake::host().files.find(name);
    if (it == fake::host().files.end() || offset >= it->second.size())
        return 0;
    if (fake::host().most_reread != 0)
        size = std::min(size, fake::host().most_reread);
    // Short at the end of the file: of 10 bytes, 5 asked for at offset 8 gives 2. The subtraction
    // cannot wrap, since an offset at or past the end has already returned 0.
    std::size_t n = std::min<std::size_t>(size, it->second.size() - offset);
    std::memcpy(buf, it->second.data() + offset, n);
    return static_cast<long>(n);
}

std::uint64_t random_bits() {
    // Constant, so that whatever is drawn from it is the same in each run and a failure can be
    // repeated.
    return 0x5EED5EED5EED5EEDu;
}

int stdout_fd() {
    return fake::stdout_number;
}

bool is_device(int fd) {
    return fd == fake::stdout_number && fake::host().out_is_device;
}

bool is_null_device(int) {
    return false;
}

long read_some(int fd, char* buf, std::size_t size) {
    fake::Open& f = fake::state().open.at(fd);
    // Called before the bytes are looked up, so a hook that changes the file here is seen by this
    // very read.
    if (fake::host().before_read)
        fake::host().before_read(f.name, f.reads);
    ++f.reads;
    if (long n = fake::swept_io(fake::Call::read, f.name))
        return n;
    if (!fake::succeeds(fake::faults_of(fd).reads_ok))
        return io_failed;
    const std::string& bytes = fake::host().files.at(f.name);
    if (fake::host().most_read != 0)
        size = std::min(size, fake::host().most_read);
    // The inner min guards against a file cut short under the reader: with pos 100 and 40 bytes
    // left in the file it gives 0, the end, where a plain subtraction would wrap to a huge size.
    std::size_t n = std::min(size, bytes.size() - std::min(f.pos, bytes.size()));
    std::memcpy(buf, bytes.data() + f.pos, n);
    f.pos += n;
    return static_cast<long>(n);
}

long write_some(int fd, const char* buf, std::size_t size) {
    if (long n = fake::swept_io(fake::Call::write, fake::name_of(fd)))
        return n;
    if (!fake::succeeds(fake::faults_of(fd).writes_ok))
        return io_failed;
    if (fake::host().most_written != 0)
        size = std::min(size, fake::host().most_written);
    std::string& to = fd == fake::stdout_number
                          ? fake::host().out
                          : fake::host().files[fake::state().open.at(fd).name];
    // Writes go to the end of what is there, as there is no write position; an old file must be
    // emptied first, or the new bytes follow the old ones. A size cut by most_written is answered
    // as such, and the caller must write the rest.
    to.append(buf, size);
    if (fd != fake::stdout_number)
        fake::changed(fake::name_of(fd));
    return static_cast<long>(size);
}

bool close_fd(int fd) {
    // One kept by a stream from a run before the last reset.
    if (fd != fake::stdout_number && fake::state().open.count(fd) == 0)
        return true;
    // Its close loses nothing, whatever it answers: not swept.
    if (fd != fake::stdout_number && fake::state().open.at(fd).kept) {
        fake::state().open.erase(fd);
        return true;
    }
    bool ok = fake::sweep(fake::Call::close, fake::name_of(fd)) == fake::Swept::ok &&
              !fake::faults_of(fd).close;
    // Another program's file, put under the name the file made is for,
    // once it is complete and just before the run puts its own there.
    if (fd != fake::stdout_number) {
        auto made = fake::state().made_for.find(fake::name_of(fd));
        auto& other = fake::host().made_before_finish;
        // Done only where the close succeeded and the file was made for that very name, and once,
        // as the entry is then reset. The run should find the name taken when it comes to use it.
        if (ok && made != fake::state().made_for.end() && other && other->first == made->second) {
            fake::host().files[other->first] = other->second;
            fake::made_anew(other->first);
            other.reset();
        }
    }
    // The descriptor is gone even where the close failed, as faults_of() above needed its entry
    // until now. A second close finds nothing and answers true.
    fake::state().open.erase(fd);
    return ok;
}

} // namespace host

void set_up_process() {}

namespace {

// The state of the file id under name: which file it is, its size, and a
// time that moves with each change of its bytes.
bool fake_state(const std::string& name, std::int64_t id, FileState& state) {
    auto it = fake::host().files.find(name);
    if (it == fake::host().files.end())
        return false;
    state = {};
    state.inode = static_cast<std::uint64_t>(id);
    state.size = it->second.size();
    state.modified = fake::state().versions[name];
    state.changed = state.modified;
    state.regular = true;
    return true;
}

} // namespace

bool host::state_of_fd(int fd, FileState& state) {
    auto it = fake::state().open.find(fd);
    // The number is that of the file opened, while size and times are read through its name;
    // state_of() gives the name's present number, so comparing the two shows a file replaced in
    // the meantime.
    return it != fake::state().open.end() && fake_state(it->second.name, it->second.id, state);
}

bool state_of(const char* name, FileState& state) {
    const std::string file = fake::followed(name);
    return fake::host().files.count(file) != 0 && fake_state(file, fake::id_of(file), state);
}

bool same_file(const File& f, const char* name) {
    auto it = fake::state().open.find(f.own.fd);
    return it != fake::state().open.end() && it->second.name == name &&
           fake::host().files.count(name) != 0;
}

bool exists(const char* name) {
    return fake::exists_at(name);
}

bool match_case(char* name) {
    // An exact match needs no change, so the answer is false with name untouched, as it is where
    // nothing matches.
    if (exists(name))
        return false;
    std::string wanted = name;
    std::size_t dir = wanted.rfind('/') + 1; // 0 without a directory
    const std::string* found = nullptr;
    int matches = 0;
    // The directory part must match exactly; case is ignored in the last part alone. For
    // quotes.raw, a lone QUOTES.RAW is taken, but QUOTES.RAW beside Quotes.Raw is ambiguous and
    // neither is.
    for (const auto& [other, bytes] : fake::host().files)
        if (other.compare(0, dir, wanted, 0, dir) == 0 && fake::same_but_case(other, wanted) &&
            ++matches == 1)
            found = &other;
    if (matches != 1)
        return false;
    // Copied without a terminator: names that match but for case have equal lengths, so the one
    // already in the buffer still ends it.
    std::memcpy(name, found->data(), found->size());
    return true;
}

bool exists_in_any_case(const char* name) {
    std::string wanted = name;
    std::size_t dir = wanted.rfind('/') + 1; // 0 without a directory
    for (const auto& [other, bytes] : fake::host().files)
        if (other.compare(0, dir, wanted, 0, dir) == 0 && fake::same_but_case(other, wanted))
            return true;
    return false;
}

bool remove_file(const char* name) {
    if (fake::sweep(fake::Call::remove_file, name) != fake::Swept::ok ||
        fake::host().faults[name].remove)
        return false;
    // Before the erase, as changed() needs the bytes and number still there to reach the other
    // hard links.
    fake::changed(name);
    return fake::host().files.erase(name) != 0;
}

Date today() {
    return {fake::host().year, fake::host().month};
}

int read_key() {
    if (fake::host().keys.empty())
        return -1;
    // Through unsigned char, so a key of byte 255 comes out as 255 and not as -1, which means that
    // no keys are left.
    auto key = static_cast<unsigned char>(fake::host().keys.front());
    fake::host().keys.erase(0, 1);
    return key;
}

void console_put(char c) {
    fake::host().console += c;
}

} // namespace prixfer::platform
