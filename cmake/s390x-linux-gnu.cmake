# Cross-compiles for s390x Linux with Debian's cross compiler, the tests
# under qemu-user: see debian-cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
