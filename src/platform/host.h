// Raw operations that each host implements for the shared text-stream code
// in text_file.cpp. Not for use outside src/platform/.
#pragma once

#include <cstddef>
#include <cstdint>

namespace prixfer::platform::host {

// What a read or a write answers when it moved no bytes: a failure, or a
// call to make again (interrupted by a signal, or on a descriptor that was
// not ready and that the host has waited for).
constexpr long io_failed = -1;
constexpr long io_again = -2;

int open_read_fd(const char* name); // a descriptor, or -1
// A descriptor for the output file, or -1, made as platform.h's open_write
// says. Until finish_output or discard_output, a signal that ends the
// process removes the file that the open made, and only that file.
int open_output_fd(const char* name, bool may_replace);
// What finish_output came to.
enum class Placed {
    yes,      // the file is complete under its name
    no,       // it is not: what the open made is gone, an old file as it was
    unsynced, // it is under its name, but its directory could not be synced
};
// Closes an output descriptor and puts the file in place: syncs a
// replacement, closes it, renames it over the old file (still the one
// opened) and syncs the directory; gives a new file its name without
// replacing whatever may have taken the name since; with durable also
// syncs a new file and its directory, or a file written in place. Either
// way the descriptor is closed.
Placed finish_output(int fd, bool durable);
// Closes an output descriptor and removes what its open made.
void discard_output(int fd);
// A second descriptor of the open file, or -1; closed with close_fd.
int keep_fd(int fd);
// Bytes read from offset on, 0 at the end, or io_failed; the descriptor's own
// position does not matter.
long read_at(int fd, char* buf, std::size_t size, std::uint64_t offset);
// 64 bits that no one can guess before the run.
std::uint64_t random_bits();
int stdout_fd();
bool is_device(int fd);
// Whether fd is the null device: nobody sees what it takes, so standard
// output there is buffered as a file is.
bool is_null_device(int fd);
// Bytes read, 0 at the end, io_failed or io_again.
long read_some(int fd, char* buf, std::size_t size);
// Bytes written, at least 1 and at most size; io_failed or io_again.
long write_some(int fd, const char* buf, std::size_t size);
bool close_fd(int fd);

} // namespace prixfer::platform::host
