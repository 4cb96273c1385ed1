// The host layer: everything the program needs from the operating system.
// Nothing outside src/platform/ makes a system call.
//
// text_file.cpp implements the buffered text streams (File: the opens,
// read_line, write, flush, close) once for every host, over the raw
// operations of host.h. posix.cpp and windows.cpp each implement host.h
// and, directly, the rest of this file: same_file, exists, match_case,
// remove_file, today, read_key and console_put. A new host is a new
// implementation file beside them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace prixfer::platform {

// The bytes a stream reads or writes in one system call.
constexpr std::size_t block_size = 128 * 1024;

// A text stream over a file descriptor, with a buffer of its own.
// Reading drops every CR and stops at the first Ctrl-Z; writing turns each
// LF into CR LF. The fields belong to the platform code; others ask
// failed().
struct File {
    int fd = -1;
    bool error = false;                    // a read, write or close failed; sticky
    bool at_end = false;                   // end of data or Ctrl-Z reached
    bool unbuffered = false;               // write through at the end of every write()
    bool output = false;                   // opened for writing: buf holds bytes to write
    std::size_t pos = 0;                   // reading: next byte in buf; writing: bytes held
    std::size_t len = 0;                   // reading: bytes in buf
    std::array<char, block_size + 16> buf; // 16 bytes of slack for block scans
};

struct Date {
    std::uint16_t year; // the full year, such as 1992
    std::uint8_t month; // 1 to 12
};

// Opens a file for reading; fails for a missing file or a directory.
bool open_read(File& f, const char* name);
// Opens a file for writing, creating it or emptying it. An existing entry
// with no write permission bit is refused, as a read-only file. Without
// may_replace the file is created and nothing else: an entry of that name,
// such as one another program made since it was found missing, is refused
// and left as it is.
bool open_write(File& f, const char* name, bool may_replace = true);
// Holds each closed standard stream's number on the null device, then
// opens standard output: unbuffered when it is a terminal or other device,
// the null device apart, which is buffered as a file is. Called before any
// other open: files opened later then stay off the numbers of closed
// standard streams, so that keys are never read from the input file nor
// echo lines written into the output file.
void reserve_fds_and_open_stdout(File& f);

// Reads one line into line: at most line.size() - 1 characters, up to and
// including the next LF, then NULs to the end of line. Answers the number of characters
// delivered; 0 at the end of the input or after a read error (error set).
std::size_t read_line(File& f, std::span<char> line);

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
bool close(File& f);
// Whether a read, a write or the close has failed.
inline bool failed(const File& f) {
    return f.error;
}

// Whether the open file and the entry named by name are one file.
bool same_file(const File& f, const char* name);
// Whether a file-system entry of that name exists (links not followed).
bool exists(const char* name);
// For a name that names no entry as written: when exactly one entry of its
// directory has its last component's name but for the case of the ASCII
// letters, puts that entry's name in its place (the same length) and
// answers true. Otherwise, or on a host whose names ignore case anyway,
// answers false and leaves name as it is.
bool match_case(char* name);
bool remove_file(const char* name);
// Today's local date.
Date today();

// Waits for one key and answers its code, 0 to 255, without echo and
// without Enter; -1 when no further key can come.
int read_key();
// Writes one character straight to the console, not through standard output.
void console_put(char c);

} // namespace prixfer::platform
