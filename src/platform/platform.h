// The host layer: everything the program needs from the operating system.
// Nothing outside src/platform/ makes a system call.
//
// text_file.cpp implements the buffered text streams (File: the opens,
// read_line, write, flush, close, discard) once for every host, over the
// raw operations of host.h; text_file.h adds their block interface (the
// clean lines of the read block where they stand, and room in an output
// buffer), which applies the same text-mode rules. output.cpp holds the
// output's policy once for every host: which way a price file is made,
// how it is put in place or removed, and the record of what is being
// made, over the primitives of host.h. Each host, posix/ and windows/,
// implements host.h and, directly, the rest of this file, in one file for
// each job:
// - io.cpp: read_some, write_some, close_fd, read_at, keep_fd, stdout_fd,
//   is_device, is_null_device (and, on POSIX, the wait for a descriptor
//   that is not ready);
// - files.cpp: open_read_fd, state_of, same_file,
//   remove_file, and the primitives of the output's policy: what a name
//   is, the opens and the files made, owner and mode, links, mounts,
//   renames and syncs;
// - signals.cpp: set_up_process, the signals or console events that end
//   the process, their handler, and their hold (hold_ending);
// - terminal.cpp: read_key and console_put, the key mode, job control;
// - names.cpp: exists, exists_in_any_case, match_case, today, random_bits.
// What a host's files share is in its shared.h. A new host is a new folder
// of the same files beside them; the tests' fake host
// (tests/platform/fake_host.cpp) implements the same two headers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace prixfer::platform {

// The bytes a stream reads or writes in one system call: fewer calls for
// the kernel's share of a run (bench/run.sh), while the run's peak memory
// stays within 4 MiB. The run keeps its three streams in static storage,
// off the main thread's stack.
constexpr std::size_t block_size = 256 * 1024;

// What tells one state of a file from another: which file it is, its
// size, and when its data and its status last changed, as finely as the
// host keeps them.
struct FileState {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0; // nanoseconds, or the host's own unit
    std::int64_t changed = 0;
    bool regular = false; // a regular file: not a pipe, a device or a directory
    bool operator==(const FileState&) const = default;
};

// A hash of a stream of bytes, the same however the stream is cut into
// pieces: 64 bytes at a time, two words into each of four lanes, the last
// bytes of a piece held for the next.
struct ContentHash {
    std::uint64_t key = 0; // each lane's first state, new to each run
    std::array<std::uint64_t, 4> lanes{};
    std::uint64_t count = 0;
    std::array<unsigned char, 64> pending{};
};

// A text stream over a file descriptor, with a buffer of its own.
// Reading drops every CR and stops at the first Ctrl-Z; writing turns each
// LF into CR LF.
struct File {
    // The stream's own state, for the platform code alone: everyone else
    // asks the functions below (failed(), buffered(), bytes_read() ...).
    struct Own {
        int fd = -1;
        bool error = false;                    // a read, write or close failed; sticky
        bool at_end = false;                   // end of data or Ctrl-Z reached
        bool unbuffered = false;               // write through at the end of every write()
        bool output = false;                   // opened for writing: buf holds bytes to write
        bool made = false;                     // opened by open_write: close() puts it in place
        bool stopped = false;                  // reading: a Ctrl-Z ended the input
        bool unsynced = false;                 // made: in place, its directory not synced
        bool in_place = false;                 // made: an existing file written as it stands
        std::uint64_t bytes_read = 0;          // reading: every byte the reads brought
        bool watched = false;                  // reading: watch_content() was asked
        int watch_fd = -1;                     // reading, watched: the file, to read it again
        ContentHash hash;                      // reading, watched: of every byte the reads brought
        std::size_t pos = 0;                   // reading: next byte in buf; writing: bytes held
        std::size_t len = 0;                   // reading: bytes in buf
        std::array<char, block_size + 16> buf; // 16 bytes of slack for block scans
    } own;
};
struct Date {
    std::uint16_t year; // the full year, such as 1992
    std::uint8_t month; // 1 to 12
};

// Opens a file for reading; fails for a missing file or a directory.
bool open_read(File& f, const char* name);
// Opens a file for writing. A file is there under that name only once it
// is complete: close() puts it in place, and a failed run, discard() or a
// signal that ends the process removes what the open made, and nothing
// that has taken its name since.
// - A missing name gets a new file beside it, which close() gives the name
//   without replacing anything: an entry that has taken the name since it
//   was found missing, such as another run's price file, is left as it is
//   and the close fails. Where no such file may be made beside it, the
//   name itself is created at the open, and only that file is removed.
// - An existing entry is refused without may_replace, and so is one with
//   no write permission bit, one that cannot be opened for writing, or one
//   that the name no longer names once it is open.
// - An existing regular file is replaced: the bytes go to a new file in
//   its directory, which close() renames over it, with its permission bits,
//   owner and group, as long as the name still names the file opened. A
//   symbolic link stays one; its target is replaced.
// - Where a new file cannot stand in its place (another hard link, a file
//   mounted over its name, not a regular file, an owner or group that
//   cannot be kept, a directory where no file may be made), it is written
//   in place, a regular file emptied.
// - A dangling symbolic link: its target is made, as a missing name is.
bool open_write(File& f, const char* name, bool may_replace = true);
// What the open of a conversion's output came to.
enum class Opened : unsigned char {
    yes,
    no,
    input, // the name turned out to be the input file itself
};
// open_write, for the output of a conversion whose input is open on
// input: an output that, once open, is that very file (the name made a
// link to it since it was checked) is refused before anything is emptied
// or replaced. asked: the state of the existing file the user agreed to
// replace, taken before the question, or nullptr: an existing file that is
// no longer that one (another run's price file put under the name, or this
// one written since) is refused too, and so is one that another run of
// this program is writing in place.
Opened open_write(File& f, const char* name, bool may_replace, const File& input,
                  const FileState* asked);
// Sets the process up for a run, before any open: holds each closed
// standard stream's number on a descriptor that can be neither read nor
// written, so that files opened later stay off those numbers and keys are
// never read from the input file nor echo lines written into the output
// file; has failed writes reported rather than ending the process (a pipe
// whose reader left, a limit on file size); has every signal that would end
// the process remove the output file being made and give the terminal
// back, a signal ignored from the start staying ignored.
void set_up_process();
// Opens standard output: unbuffered when it is a terminal or other device,
// the null device apart, which is buffered as a file is.
void open_stdout(File& f);

// Reads one line into line: at most line.size() - 1 characters, up to and
// including the next LF, then NULs to the end of line. Answers the number of characters
// delivered; 0 at the end of the input or after a read error (error set).
std::size_t read_line(File& f, std::span<char> line);

// The block interface of the streams, the clean lines of the read block
// and the room of an output buffer, is in text_file.h.
//
// Whether the stream holds what it writes until its buffer is full: a
// file, a pipe or the null device, but not a terminal.
inline bool buffered(const File& f) {
    return !f.own.unbuffered;
}

// Writes text, each LF as CR LF. A failure sets error and later writes do
// nothing.
void write(File& f, std::string_view text);
// Writes text and a line end, as write() writes text and "\n", for text
// that holds no LF: its bytes are taken as they stand, unsearched.
void write_line(File& f, std::string_view text);
// Writes out what is buffered; false when any write has failed.
bool flush(File& f);
// Flushes and closes; false when any read, write or the close failed.
// A stream closed already is left as it is and answers the same.
// A file from open_write is then put in place: a replacement is first
// synced to the disk, renamed over the old file and its directory synced;
// with durable, a new file and one written in place are synced too (the
// directory of a new one as well), where the file can be synced at all.
// On failure what the open made is removed again: the old file, if any,
// stays as it was; but for placed_unsynced(). On success it stays,
// whatever signal comes.
bool close(File& f, bool durable = false);
// Closes a file from open_write without putting it in place: removes what
// the open made (a file written in place stays, as far as it got).
void discard(File& f);
// Whether a read, a write or the close has failed.
inline bool failed(const File& f) {
    return f.own.error;
}
// After a close() of a file from open_write that failed: whether the file
// is complete under its name all the same, only its directory not synced.
inline bool placed_unsynced(const File& f) {
    return f.own.unsynced;
}
// Whether a file from open_write is written in place: its old bytes gone
// at the open, so that a failed run leaves it cut (or empty), not as it
// was.
inline bool written_in_place(const File& f) {
    return f.own.in_place;
}
// Whether a read stopped at a Ctrl-Z, and how many bytes the reads
// brought in all, Ctrl-Z and what follows it included.
inline bool stopped_at_ctrl_z(const File& f) {
    return f.own.stopped;
}
inline std::uint64_t bytes_read(const File& f) {
    return f.own.bytes_read;
}

// For a file open for reading, before its first read: every byte the
// stream reads is hashed, with a key new to the run, and a second
// descriptor is kept to read them again. Its size and times cannot tell
// every rewrite: times kept in whole seconds, a change within the same
// tick, a page changed again through a shared mapping, which moves neither.
void watch_content(File& f);
// Whether the bytes the stream read are still the file's first bytes:
// read again through the second descriptor and hashed. True for a stream
// that is not watched; false when the read fails or comes short, or when
// no second descriptor could be kept. Closes the second descriptor; the
// stream itself is to be closed already, its buffer is used.
bool content_unchanged(File& f);

// Whether the open file and the entry named by name are one file.
bool same_file(const File& f, const char* name);
// The state of an open file, or of the file that name names (links
// followed); false when it cannot be known.
bool state_of(const File& f, FileState& state);
bool state_of(const char* name, FileState& state);
// Whether a file-system entry of that name exists (links not followed).
bool exists(const char* name);
// For a name that names no entry as written: when exactly one entry of its
// directory has its last component's name but for the case of the ASCII
// letters, puts that entry's name in its place (the same length) and
// answers true. Otherwise, or on a host whose names ignore case anyway,
// answers false and leaves name as it is.
bool match_case(char* name);
// Whether an entry of that name exists (links not followed), as written or
// with its last component in other letters of the ASCII alphabet, however
// many such entries there are.
bool exists_in_any_case(const char* name);
bool remove_file(const char* name);
// Today's local date.
Date today();

// Waits for one key and answers its code, 0 to 255, without echo and
// without Enter; -1 when no further key can come.
int read_key();
// Writes one character straight to the console, not through standard output.
void console_put(char c);

} // namespace prixfer::platform
