// The host of fake_host.h: host.h's operations and the rest of platform.h
// that the hosts (src/platform/posix/, windows/) implement, over files in
// memory.
#include "platform/fake_host.h"
#include "convert/run.h"
#include "platform/host.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace fake {

namespace {

constexpr int stdout_number = 1;

// An open file: the name it was opened by and, for reading, the next byte.
struct Open {
    std::string name;
    std::size_t pos = 0;
    int reads = 0;
    bool kept = false; // a second descriptor, only to read the file again
};

// What an output's open made: a new file to be given the name target, or
// one to be renamed over target, the file there when it was opened.
struct Made {
    std::string path;
    std::string target;
    bool replacing = false;
    std::int64_t target_id = 0; // replacing: which file target was
};

struct State {
    Host host;
    std::map<int, Open> open; // by descriptor; standard output is not here
    std::map<int, Made> made; // by descriptor
    std::map<Call, int> calls;
    std::string failing; // the file of a lasting sweep fault, once it struck
    std::map<std::string, std::int64_t> versions; // each change of a file's bytes
    std::map<std::string, std::int64_t> ids;      // which file is under each name
    std::int64_t next_id = 1;
    int next_fd = 3;
    int next_temp = 0;
};

State& state() {
    static State s;
    return s;
}

const std::string& name_of(int fd) {
    return fd == stdout_number ? standard_output : state().open.at(fd).name;
}

// A file being made fails as its name says.
Faults& faults_of(int fd) {
    if (fd == stdout_number)
        return host().out_faults;
    if (auto it = state().made.find(fd); it != state().made.end())
        return host().faults[it->second.target];
    return host().faults[state().open.at(fd).name];
}

// Counts one more call against a limit of calls that succeed.
bool succeeds(int& ok) {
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
    const Fault& f = host().fault;
    int n = ++state().calls[call];
    if (f.nth == 0 || f.call != call)
        return Swept::ok;
    if (f.lasting && n > f.nth && state().failing == name)
        return Swept::failed;
    if (n != f.nth)
        return Swept::ok;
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

int open_fd(const char* name) {
    int fd = state().next_fd++;
    state().open[fd] = {name, 0};
    return fd;
}

void changed(const std::string& name) {
    ++state().versions[name];
}

// The file under a name: made anew, or moved there from another name.
std::int64_t id_of(const std::string& name) {
    std::int64_t& id = state().ids[name];
    if (id == 0)
        id = state().next_id++;
    return id;
}
void made_anew(const std::string& name) {
    state().ids[name] = state().next_id++;
}
void moved(const std::string& from, const std::string& to) {
    host().files[to] = host().files[from];
    host().files.erase(from);
    state().ids[to] = id_of(from);
    state().ids.erase(from);
    changed(to);
}

bool same_but_case(const std::string& a, const std::string& b) {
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

int run(const std::vector<std::string>& args) {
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
    const int status = run(args);
    return {status, host().out, host().files, host().console};
}

} // namespace fake

namespace prixfer::platform {

namespace host {

int open_read_fd(const char* name) {
    if (fake::sweep(fake::Call::open, name) != fake::Swept::ok)
        return -1;
    if (fake::host().files.count(name) == 0 || fake::host().faults[name].open)
        return -1;
    return fake::open_fd(name);
}

// A new file beside the name, to take it at the end, or one to be renamed
// over an old one.
int open_output_fd(const char* name, bool may_replace) {
    if (auto& made = fake::host().made_before_open; made && made->first == name) {
        fake::host().files[made->first] = made->second;
        fake::made_anew(made->first);
        made.reset();
    }
    bool there = fake::host().files.count(name) != 0;
    if (fake::sweep(fake::Call::open, name) != fake::Swept::ok || fake::host().faults[name].open ||
        (there && (!may_replace || fake::host().read_only[name])))
        return -1;
    std::string target = name;
    std::size_t dir = target.rfind('/') + 1; // 0 without a directory
    std::string path =
        target.substr(0, dir) + ".prixfer-" + std::to_string(fake::state().next_temp++);
    fake::host().files[path].clear();
    fake::made_anew(path);
    fake::changed(path);
    int fd = fake::open_fd(path.c_str());
    fake::state().made[fd] = {path, target, there, there ? fake::id_of(target) : 0};
    return fd;
}

Placed finish_output(int fd, bool) {
    fake::Made made = fake::state().made.at(fd);
    const fake::Faults& faults = fake::faults_of(fd);
    // A replacement is synced always; a new file only when asked, which the
    // fake takes as always, to count it.
    bool ok = fake::sweep(fake::Call::sync, made.path) == fake::Swept::ok && !faults.sync;
    ok = close_fd(fd) && ok;
    if (auto& other = fake::host().made_before_finish; ok && other && other->first == made.target) {
        fake::host().files[other->first] = other->second;
        fake::made_anew(other->first);
        other.reset();
    }
    fake::Faults& target_faults = fake::host().faults[made.target];
    if (ok && made.replacing)
        ok = fake::sweep(fake::Call::rename, made.target) == fake::Swept::ok &&
             !target_faults.rename && fake::host().files.count(made.target) != 0 &&
             fake::id_of(made.target) == made.target_id;
    if (ok && !made.replacing)
        ok = fake::sweep(fake::Call::link, made.target) == fake::Swept::ok && !target_faults.link &&
             fake::host().files.count(made.target) == 0;
    fake::state().made.erase(fd);
    if (!ok) {
        fake::host().files.erase(made.path);
        return Placed::no;
    }
    fake::moved(made.path, made.target);
    if (fake::sweep(fake::Call::sync_dir, made.target) != fake::Swept::ok || target_faults.sync_dir)
        return Placed::unsynced;
    return Placed::yes;
}

void discard_output(int fd) {
    fake::Made made = fake::state().made.at(fd);
    close_fd(fd);
    fake::state().made.erase(fd);
    fake::host().files.erase(made.path);
}

int keep_fd(int fd) {
    if (fake::host().faults[fake::name_of(fd)].keep)
        return -1;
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
    std::size_t n = std::min<std::size_t>(size, it->second.size() - offset);
    std::memcpy(buf, it->second.data() + offset, n);
    return static_cast<long>(n);
}

std::uint64_t random_bits() {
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
    fake::state().open.erase(fd);
    return ok;
}

} // namespace host

void set_up_process() {}

namespace {

bool fake_state(const std::string& name, FileState& state) {
    auto it = fake::host().files.find(name);
    if (it == fake::host().files.end())
        return false;
    state = {};
    state.inode = std::hash<std::string>{}(name);
    state.size = it->second.size();
    state.modified = fake::state().versions[name];
    state.changed = state.modified;
    state.regular = true;
    return true;
}

} // namespace

bool state_of(const File& f, FileState& state) {
    auto it = fake::state().open.find(f.own.fd);
    return it != fake::state().open.end() && fake_state(it->second.name, state);
}

bool state_of(const char* name, FileState& state) {
    return fake_state(name, state);
}

bool same_file(const File& f, const char* name) {
    auto it = fake::state().open.find(f.own.fd);
    return it != fake::state().open.end() && it->second.name == name &&
           fake::host().files.count(name) != 0;
}

bool exists(const char* name) {
    return fake::host().files.count(name) != 0;
}

bool match_case(char* name) {
    if (exists(name))
        return false;
    std::string wanted = name;
    std::size_t dir = wanted.rfind('/') + 1; // 0 without a directory
    const std::string* found = nullptr;
    int matches = 0;
    for (const auto& [other, bytes] : fake::host().files)
        if (other.compare(0, dir, wanted, 0, dir) == 0 && fake::same_but_case(other, wanted) &&
            ++matches == 1)
            found = &other;
    if (matches != 1)
        return false;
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
    if (fake::sweep(fake::Call::remove, name) != fake::Swept::ok ||
        fake::host().faults[name].remove)
        return false;
    fake::changed(name);
    return fake::host().files.erase(name) != 0;
}

Date today() {
    return {fake::host().year, fake::host().month};
}

int read_key() {
    if (fake::host().keys.empty())
        return -1;
    auto key = static_cast<unsigned char>(fake::host().keys.front());
    fake::host().keys.erase(0, 1);
    return key;
}

void console_put(char c) {
    fake::host().console += c;
}

} // namespace prixfer::platform
