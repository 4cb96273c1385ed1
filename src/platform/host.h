// Raw operations that each host implements for the shared text-stream code
// in text_file.cpp. Not for use outside src/platform/.
#pragma once

#include <cstddef>

namespace prixfer::platform::host {

int open_read(const char* name);  // a descriptor, or -1
int open_write(const char* name); // a descriptor, or -1
int stdout_fd();
bool is_device(int fd);
// Bytes read, 0 at the end, -1 on error.
long read_some(int fd, char* buf, std::size_t size);
bool write_all(int fd, const char* buf, std::size_t size);
bool close_fd(int fd);

} // namespace prixfer::platform::host
