// Raw operations that each host implements for the shared text-stream code
// in text_file.cpp. Not for use outside src/platform/.
#pragma once

#include <cstddef>

namespace prixfer::platform::host {

int open_read_fd(const char* name); // a descriptor, or -1
// A descriptor, or -1. Without may_replace only a new file is created: an
// entry of that name is refused, whatever it is.
int open_write_fd(const char* name, bool may_replace);
// Holds each standard descriptor that is closed on the null device, opened
// for reading only: no file opened later can take its number, and a closed
// standard output stays one that cannot be written.
void reserve_standard_fds();
int stdout_fd();
bool is_device(int fd);
// Whether fd is the null device: nobody sees what it takes, so standard
// output there is buffered as a file is.
bool is_null_device(int fd);
// Bytes read, 0 at the end, -1 on error.
long read_some(int fd, char* buf, std::size_t size);
bool write_all(int fd, const char* buf, std::size_t size);
bool close_fd(int fd);

} // namespace prixfer::platform::host
