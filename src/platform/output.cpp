// The output's policy, the same on every host: which way a price file is
// made (a new file beside a missing name, else the name itself created
// where the directory refuses the hidden file; an existing file replaced
// through a new one beside it, or written in place where no new file can
// stand in its place; a dangling link's target made as a missing name is;
// the run's input, or a name that cannot be told to be a link, refused),
// how it is finished (synced, closed, renamed over the old file under its
// lock or given its name without replacing anything, removed on failure,
// the directory synced), and the record of what is being made, which the
// handler of an event that ends the process reads to remove it. The files
// made are made and named within a handle of their directory, by short
// names. Every step is a primitive of host.h.
#include "platform/output.h"
#include "platform/host.h"

#include <array>
#include <csignal>
#include <cstddef>
#include <iterator>

namespace prixfer::platform::output {

namespace {

using host::Char;
using host::Facts;
using host::Path;

// ---- Paths.

std::size_t length(const Char* s) {
    std::size_t n = 0;
    while (s[n] != Char{})
        ++n;
    return n;
}

bool same_text(const Char* a, const Char* b) {
    for (; *a == *b; ++a, ++b)
        if (*a == Char{})
            return true;
    return false;
}

void copy(Path& to, const Path& from) {
    std::size_t n = length(from.data());
    for (std::size_t i = 0; i <= n; ++i)
        to[i] = from[i];
}

// A name beside path: path's directory, up to and with its last
// separator, then name; name alone for a path in the current directory.
bool beside(const Char* path, const Char* name, Path& to) {
    std::size_t dir = 0;
    for (std::size_t i = 0; path[i] != Char{}; ++i)
        if (path[i] == host::separator)
            dir = i + 1;
    std::size_t size = length(name);
    if (dir + size >= to.size())
        return false;
    for (std::size_t i = 0; i < dir; ++i)
        to[i] = path[i];
    for (std::size_t i = 0; i <= size; ++i)
        to[dir + i] = name[i];
    return true;
}

// ---- The record of what is being made.

// What an open made for the output: a new file beside its name, to be
// given the name at the end; a file created under the name itself,
// removed only while the name still shows that file; or a new file that is
// to replace another, whose old file is kept open to see at the end that
// the name still names it. A file written in place makes nothing: it has
// no record.
enum class Making : unsigned char { fresh, created, replacing };

struct Made {
    int fd = -1; // -1 in a record not in use
    Making making = Making::fresh;
    int kept = -1;   // replacing: the old file, open for writing
    FileState old;   // replacing: the old file's state at the open
    host::Mark mark; // created: the file made
    host::Dir dir;   // the directory of target, held
    host::Name name; // what the open made there: the hidden name, or target's own
    Path target{};   // the name the output is to have
};

// Room for the outputs that one process has open at a time.
constexpr std::size_t made_room = 4;

// Changed only with the ending events held off (host::hold_ending); a
// record is filled before it is counted, and counted out only once it is
// no longer in use, so that the handler of an ending event, which reads
// it, sees whole records only.
struct MadeList {
    std::array<Made, made_room> records{};
    volatile std::sig_atomic_t count = 0;
};
MadeList being_made;

struct Held {
    Held() { host::hold_ending(); }
    ~Held() { host::let_ending(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

Made* find_made(int fd) {
    for (int i = 0; i < being_made.count; ++i)
        if (being_made.records[static_cast<std::size_t>(i)].fd == fd)
            return &being_made.records[static_cast<std::size_t>(i)];
    return nullptr;
}

// The record to fill for a new output, not counted yet; nullptr when there
// is no room.
Made* next_made() {
    auto slot = static_cast<std::size_t>(being_made.count);
    return slot == being_made.records.size() ? nullptr : &being_made.records[slot];
}

void add_made() {
    being_made.count = being_made.count + 1;
}

// Counts out a record: its fd goes first, then the last record is moved
// into its place.
void forget_made(Made& record) {
    record.fd = -1;
    Made& last = being_made.records[static_cast<std::size_t>(being_made.count - 1)];
    if (&record != &last)
        record = last;
    last = Made{};
    being_made.count = being_made.count - 1;
}

// Removes what the open made: a file under a name of its own, or one it
// created under the name asked for, while the name still shows that file.
// Called by the handler of an ending event too: both primitives are safe
// there.
void remove_made(const Made& m) {
    if (m.making == Making::created)
        host::remove_marked(m.dir, m.name.data(), m.mark);
    else
        host::remove(m.dir, m.name.data());
}

// With the events held: lets go of what the record holds, and counts it out.
void close_and_forget(Made& m) {
    if (m.kept >= 0)
        host::close_fd(m.kept);
    if (m.making == Making::created)
        host::drop_mark(m.mark);
    host::close_directory(m.dir);
    forget_made(m);
}

// ---- The file beside a name.

// The hidden name's start: no pattern of price files (*.PX) matches it.
constexpr char hidden_prefix[] = ".prixfer-";

// Random letters and digits, of one case where names ignore it, that
// cannot be guessed before the run.
void random_letters(Char* to) {
    static constexpr char mixed[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static constexpr char one_case[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const char* alphabet = host::names_ignore_case ? one_case : mixed;
    const std::size_t letters = host::names_ignore_case ? 8 : 6;
    const std::size_t size =
        host::names_ignore_case ? std::size(one_case) - 1 : std::size(mixed) - 1;
    std::uint64_t bits = host::random_bits();
    for (std::size_t i = 0; i < letters; ++i) {
        to[i] = static_cast<Char>(alphabet[bits % size]);
        bits /= size;
    }
}

// A new file in dir under a hidden name, put in name: as create() makes
// it, with like. Its path is dir's and a short name, so that no length of
// the directory's path leaves no room for it. A name taken already is
// someone else's: another is drawn.
int make_hidden(const host::Dir& dir, const Facts* like, host::Name& name, host::Refusal& why) {
    constexpr std::size_t letters = host::names_ignore_case ? 8 : 6;
    constexpr std::size_t start = std::size(hidden_prefix) - 1;
    static_assert(start + letters < host::name_room);
    for (std::size_t i = 0; i < start; ++i)
        name[i] = static_cast<Char>(hidden_prefix[i]);
    name[start + letters] = Char{};
    for (int tries = 0; tries < 100; ++tries) {
        random_letters(name.data() + start);
        int fd = host::create(dir, name.data(), like, why);
        if (fd >= 0 || why != host::Refusal::taken)
            return fd;
    }
    return -1;
}

// The record's directory: that of target, held; and target's own name in
// it. False where either cannot be had.
bool hold_directory(const Char* target, Made& m) {
    std::size_t start = 0;
    for (std::size_t i = 0; target[i] != Char{}; ++i)
        if (target[i] == host::separator)
            start = i + 1;
    std::size_t size = length(target + start);
    if (size == 0 || size >= m.name.size() || length(target) >= m.target.size())
        return false;
    for (std::size_t i = 0; i <= size; ++i)
        m.name[i] = target[start + i];
    for (std::size_t i = 0; i <= length(target); ++i)
        m.target[i] = target[i];
    return host::open_directory(target, m.dir);
}

// The record to fill for an output at target, not counted yet, with the
// directory of target held; nullptr where there is no room or the
// directory cannot be had. Called with the ending events held.
Made* start_record(const Char* target) {
    Made* m = next_made();
    if (m == nullptr)
        return nullptr;
    if (!hold_directory(target, *m)) {
        host::close_directory(m->dir);
        return nullptr;
    }
    return m;
}

// ---- The ways of opening.

// Whether a regular file's bytes are as they were, as far as its size and
// its time tell.
bool same_bytes(const FileState& now, const FileState& then) {
    return !now.regular || (now.size == then.size && now.modified == then.modified);
}

// Whether the name still names the file the user was asked about, just
// before it is opened: the same file and, for a regular file, the same
// bytes. Another run may have put its own price file under the name since,
// or written this one in place, and this run's user agreed to replace
// neither.
bool named_as_asked(const char* name, const FileState* asked) {
    FileState now;
    return asked == nullptr || (platform::state_of(name, now) && now.device == asked->device &&
                                now.inode == asked->inode && same_bytes(now, *asked));
}

// Whether the file open on fd, which the name names, still has the bytes
// the user was asked about. Its identity was checked by name before the
// open: opening a file may give it another (overlayfs copies a file with
// several links up to a new one).
bool as_asked(int fd, const FileState* asked) {
    FileState now;
    return asked == nullptr || (host::state_of_fd(fd, now) && same_bytes(now, *asked));
}

bool take_lock(int fd, host::Lock& lock, bool& locked);

// The locks of the files being written in place, each held from before
// the file is emptied until it is closed: among runs of this program one
// at a time writes a file in place, and the others find it taken, or
// written since they asked, and are refused before they empty it.
struct InPlaceLock {
    int fd = -1;
    host::Lock lock;
    bool locked = false;
};
std::array<InPlaceLock, made_room> in_place_locks;

// Lets go of the lock of a file written in place, just before it is
// closed: on the descriptor still its own.
void unlock_in_place(int fd) {
    for (InPlaceLock& l : in_place_locks)
        if (l.fd == fd) {
            if (l.locked)
                host::unlock(l.lock);
            l = InPlaceLock{};
        }
}

// An existing file written as it stands, as the caller could not replace
// it: a regular file is locked, checked against what the user was asked
// about, and emptied; anything else (a pipe, a device) takes the bytes as
// they come.
int write_in_place(int fd, const Facts& facts, const FileState* asked) {
    if (!facts.regular)
        return fd;
    InPlaceLock* slot = nullptr;
    for (InPlaceLock& l : in_place_locks)
        if (l.fd < 0 && slot == nullptr)
            slot = &l;
    if (slot == nullptr || !take_lock(fd, slot->lock, slot->locked)) {
        host::close_fd(fd);
        return -1;
    }
    slot->fd = fd;
    if (!as_asked(fd, asked) || !host::empty(fd)) {
        unlock_in_place(fd);
        host::close_fd(fd);
        return -1;
    }
    return fd;
}

// The output for a missing name, or for the missing target of a dangling
// link: a new file beside it. Where the directory refuses that name but
// might take the name itself (a file system that takes no leading dot, a
// rule by name, a path too long for it), and where no file can be moved
// onto the name (a stream of a file), the name is created exclusively
// instead, as it is. Any other failure (no such directory, a full disk, no
// room for descriptors) refuses the output.
int open_new(const Char* target) {
    // The end of a chain of links is a link too: nothing to make there.
    if (host::look(target).kind != host::Kind::missing)
        return -1;
    Held held;
    Made* slot = start_record(target);
    if (slot == nullptr)
        return -1;
    Made& m = *slot;
    host::Name own = m.name;
    host::Refusal why = host::Refusal::other;
    if (host::movable_onto(target)) {
        // As a new file of that name would be made.
        int fd = make_hidden(m.dir, nullptr, m.name, why);
        if (fd >= 0) {
            m.fd = fd;
            m.making = Making::fresh;
            m.kept = -1;
            add_made();
            return fd;
        }
        m.name = own;
        if (why != host::Refusal::denied && why != host::Refusal::bad_name &&
            why != host::Refusal::too_long) {
            host::close_directory(m.dir);
            return -1;
        }
    }
    int fd = host::create(m.dir, m.name.data(), nullptr, why);
    // Without what tells this file from another later, it could not be
    // removed safely: it goes again at once.
    if (fd >= 0 && !host::mark(fd, m.mark)) {
        host::remove(m.dir, m.name.data());
        host::close_fd(fd);
        fd = -1;
    }
    if (fd < 0) {
        host::close_directory(m.dir);
        return -1;
    }
    m.fd = fd;
    m.making = Making::created;
    m.kept = -1;
    add_made();
    return fd;
}

// A new file beside target, to be renamed over it, with the old file's
// owner, group and mode; old_fd, the old file open for writing, is kept
// to check the name against it at the end. -1 when it cannot be made,
// with instead set where the old file is to be written as it stands: the
// directory takes no new file, or the new one cannot have the old one's
// owner or group. Any other failure (a full disk, a path too long for the
// hidden name) leaves instead clear: the old file is never written in
// place for want of a step its replacement could not take.
int make_replacement(const Char* target, const Facts& old, int old_fd, const FileState* asked,
                     bool& instead) {
    instead = false;
    Held held;
    Made* slot = start_record(target);
    if (slot == nullptr)
        return -1;
    Made& m = *slot;
    host::Refusal why = host::Refusal::other;
    int fd = make_hidden(m.dir, &old, m.name, why);
    if (fd < 0) {
        host::close_directory(m.dir);
        instead = why == host::Refusal::denied || why == host::Refusal::read_only;
        return -1;
    }
    host::Kept kept = host::keep_owner_and_mode(fd, old);
    if (kept != host::Kept::yes) {
        host::remove(m.dir, m.name.data());
        host::close_fd(fd);
        host::close_directory(m.dir);
        instead = kept == host::Kept::cannot;
        return -1;
    }
    m.fd = fd;
    m.making = Making::replacing;
    m.kept = old_fd;
    // The old file's state that the rename is checked against, taken after
    // the hidden file is made: still the bytes the user was asked about,
    // or another run wrote it in place since the open's check.
    if (!host::state_of_fd(old_fd, m.old) || (asked != nullptr && !same_bytes(m.old, *asked))) {
        host::remove(m.dir, m.name.data());
        host::close_fd(fd);
        host::close_directory(m.dir);
        return -1;
    }
    add_made();
    return fd;
}

// A name that the system takes for a device (Windows: NUL, CON): written
// as it stands, nothing made. A disk file by now would be written over
// without being emptied: refused.
int open_device(const Char* path) {
    bool replaceable = false;
    bool dangling = false;
    int fd = host::open_for_writing(path, replaceable, dangling);
    if (fd < 0)
        return -1;
    Facts facts;
    if (!host::facts_of(fd, facts) || facts.regular) {
        host::close_fd(fd);
        return -1;
    }
    return fd;
}

// An existing entry, which the user agreed to replace: a new file beside
// it that is to take its place, or the entry itself written in place; -1
// where it is refused. was_link: the name was seen as a symbolic link.
// input: the run's input, which the output must not be (is_input). asked:
// the state of the file the user agreed to replace, or nullptr; not_asked:
// the name named another file just before the open.
int open_existing(const Char* path, bool was_link, int input, const FileState* asked,
                  bool not_asked, bool& is_input) {
    bool replaceable = true;
    bool dangling = false;
    int fd = host::open_for_writing(path, replaceable, dangling);
    if (fd < 0) {
        // A dangling link: what it names is made, as a missing name is,
        // the text of the link read after the link's own directory where
        // it is relative.
        Path text;
        Path target;
        if (!dangling || !host::read_link(path, text))
            return -1;
        if (text[0] == host::separator)
            copy(target, text);
        else if (!beside(path, text.data(), target))
            return -1;
        return open_new(target.data());
    }
    auto refuse = [fd] {
        host::close_fd(fd);
        return -1;
    };
    // The name may have been made a link to the input since the check
    // before the question: written in place, the input would be emptied
    // before it is read; replaced, the prices would take its place. The
    // name still naming this file at the rename covers the rest.
    if (input >= 0 && host::same_open_file(fd, input)) {
        is_input = true;
        return refuse();
    }
    // An entry without any write bit is read-only, for root as for anyone.
    // One that the name no longer names, displaced since the open, is
    // nobody's price file any more: it is refused, not written.
    Facts facts;
    if (not_asked || !host::facts_of(fd, facts) || !facts.writable || !host::names_file(path, fd) ||
        !as_asked(fd, asked))
        return refuse();
    // Another name of the file would keep the old bytes; what is not a
    // regular file (a pipe, a device) is no file to replace; nor is one
    // that another program holds without letting it go.
    if (!facts.regular || facts.links > 1 || !replaceable)
        return write_in_place(fd, facts, asked);
    // The replacement goes where the file is: beside the name itself, or
    // for a symbolic link beside the file it resolves to, which must be
    // the very file opened. A name such as /proc/self/fd/N may stand for a
    // file with no path of its own, which is written as it stands. A link
    // that cannot be resolved is refused, the old file untouched.
    Path target;
    switch (host::resolve(path, fd, target)) {
    case host::Resolved::no_path:
        return write_in_place(fd, facts, asked);
    case host::Resolved::unknown:
        return refuse();
    case host::Resolved::found:
        break;
    }
    if (!same_text(target.data(), path) && !host::names_file(target.data(), fd))
        return refuse();
    // Where the program cannot tell whether the name is a link (its lstat
    // or its readlink failing, a link resolved to itself), a replacement
    // could put a regular file in the link's place: it is refused.
    if (was_link && host::look(target.data()).kind != host::Kind::entry)
        return refuse();
    // A file mounted over its name stays there: it is written as it stands.
    if (host::mounted_over(fd, facts.device, target.data()))
        return write_in_place(fd, facts, asked);
    bool instead = false;
    int replacement = make_replacement(target.data(), facts, fd, asked, instead);
    if (replacement >= 0)
        return replacement;
    if (instead)
        return write_in_place(fd, facts, asked);
    return refuse();
}

// ---- Putting the file in place.

// The tries of a busy lock, a pause apart: a run that holds it only checks
// a name and renames a file, but one that is stopped there must not hang
// the others (about 2 s in all).
constexpr int lock_tries = 200;

// Takes the lock of the old file open on fd, where the host has such
// locks: false where another run holds it all the while, or it fails.
bool take_lock(int fd, host::Lock& lock, bool& locked) {
    locked = false;
    for (int tries = 0; tries < lock_tries; ++tries) {
        switch (host::lock(fd, lock)) {
        case host::Locking::yes:
            locked = true;
            return true;
        case host::Locking::unsupported:
            return true;
        case host::Locking::failed:
            return false;
        case host::Locking::busy:
            host::pause_briefly();
            break;
        }
    }
    return false;
}

// Whether a link from to to the file from of dir, answered "taken", was
// made after all, as a reply lost over NFS can have it.
bool linked_anyway(const host::Dir& dir, const Char* from, const Char* to) {
    host::Look made_file = host::look(dir, from);
    host::Look named = host::look(to);
    return made_file.kind == host::Kind::entry && made_file.links > 1 &&
           named.kind == host::Kind::entry && named.device == made_file.device &&
           named.inode == made_file.inode;
}

// Gives the file from of dir the name to, without replacing anything: an
// entry that has taken the name meanwhile keeps it. The rename that
// refuses to replace where the system has it; else a hard link, and from
// removed; else, on a file system without hard links, a rename once the
// name is seen to be free, which leaves a moment in which another file
// could take it and be replaced.
bool give_name(const host::Dir& dir, const Char* from, const Char* to) {
    switch (host::rename_without_replacing(dir, from, to)) {
    case host::Moved::yes:
        return true;
    case host::Moved::taken:
    case host::Moved::failed:
        return false;
    case host::Moved::unsupported:
        break;
    }
    switch (host::link(dir, from, to)) {
    case host::Moved::yes:
        host::remove(dir, from);
        return true;
    case host::Moved::taken:
        if (!linked_anyway(dir, from, to))
            return false;
        host::remove(dir, from);
        return true;
    case host::Moved::failed:
        return false;
    case host::Moved::unsupported:
        break;
    }
    return host::look(to).kind == host::Kind::missing && host::rename_over(dir, from, to);
}

} // namespace

int open(const char* name, bool may_replace, int input, const FileState* asked, bool& is_input) {
    is_input = false;
    Path path;
    bool device = false;
    if (!host::path_of(name, path, device))
        return -1;
    if (device)
        return open_device(path.data());
    const host::Kind kind = host::look(path.data()).kind;
    switch (kind) {
    case host::Kind::missing:
        return open_new(path.data());
    case host::Kind::unknown:
        return -1;
    case host::Kind::device:
        return open_device(path.data());
    case host::Kind::entry:
    case host::Kind::link:
        break;
    }
    // An entry that appeared since the name was found missing, perhaps
    // another run's output, is not the user's to replace.
    if (!may_replace)
        return -1;
    // Told by the name before the open, as the open may give the file
    // another identity; acted on once the file is open, after the check
    // that it is not the input.
    const bool named_ok = named_as_asked(name, asked);
    return open_existing(path.data(), kind == host::Kind::link, input, named_ok ? asked : nullptr,
                         !named_ok, is_input);
}

Placed finish(int fd, bool durable) {
    Made* m = find_made(fd);
    if (m == nullptr) { // written in place
        bool ok = !durable || host::sync(fd);
        unlock_in_place(fd);
        ok = host::close_fd(fd) && ok;
        return ok ? Placed::yes : Placed::no;
    }
    const Making making = m->making;
    bool ok = !(making == Making::replacing || durable) || host::sync(fd);
    // A file created under the name is complete once it is closed: from
    // just before that close until its record is counted out, no ending
    // event may remove it.
    if (making == Making::created)
        host::hold_ending();
    ok = host::close_fd(fd) && ok;
    // A replacement goes over the file opened, and only while the name
    // still names it; a new file takes a name that is still free. Among
    // runs of this program the check and the rename are one step, under
    // the old file's lock: another run that agreed to replace the same
    // file checks after this one's rename, and finds another file there;
    // and one that has written the old file in place since, under the
    // same lock, has changed its bytes, which this run's user never saw.
    if (ok && making == Making::replacing) {
        host::Lock lock;
        bool locked = false;
        FileState now;
        ok = take_lock(m->kept, lock, locked) && host::names_file(m->target.data(), m->kept) &&
             host::state_of_fd(m->kept, now) && same_bytes(now, m->old);
        if (host::open_file_blocks_rename) {
            Held held;
            host::close_fd(m->kept);
            m->kept = -1;
        }
        ok = ok && host::rename_over(m->dir, m->name.data(), m->target.data());
        if (locked)
            host::unlock(lock);
    }
    if (ok && making == Making::fresh)
        ok = give_name(m->dir, m->name.data(), m->target.data());
    Path placed;
    copy(placed, m->target);
    {
        Held held;
        if (!ok)
            remove_made(*m);
        // In place now: no event may remove it.
        close_and_forget(*m);
    }
    if (making == Making::created)
        host::let_ending();
    if (!ok)
        return Placed::no;
    if ((making == Making::replacing || durable) && !host::sync_directory(placed.data()))
        return Placed::unsynced;
    return Placed::yes;
}

void discard(int fd) {
    Held held;
    unlock_in_place(fd);
    host::close_fd(fd);
    if (Made* m = find_made(fd)) {
        remove_made(*m);
        close_and_forget(*m);
    }
}

bool in_place(int fd) {
    return find_made(fd) == nullptr;
}

void remove_everything_made() {
    host::ending();
    for (int i = 0; i < being_made.count; ++i)
        if (being_made.records[static_cast<std::size_t>(i)].fd >= 0)
            remove_made(being_made.records[static_cast<std::size_t>(i)]);
}

} // namespace prixfer::platform::output
