# Cross-compiles for aarch64 Linux with Debian's cross compiler, the tests
# under qemu-user: see debian-cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
