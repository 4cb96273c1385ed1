# The body of the Linux cross toolchain files: Debian's cross compiler for
# CMAKE_SYSTEM_PROCESSOR, set by the file that includes this one (package
# g++-<processor>-linux-gnu). Programs run under qemu-user (package
# qemu-user) wherever CMake runs a built program: ctest, the discovery of
# the GoogleTest cases, and the end-to-end tests, which start the program
# through the same command. qemu finds the target's C and C++ libraries
# under /usr/<processor>-linux-gnu, where the cross compiler's packages put
# them.
set(CMAKE_SYSTEM_NAME Linux)

set(cross_triplet ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
find_program(CMAKE_C_COMPILER NAMES ${cross_triplet}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${cross_triplet}-g++ REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(PRIXFER_QEMU NAMES qemu-${CMAKE_SYSTEM_PROCESSOR} PATHS /usr/bin
             NO_CMAKE_FIND_ROOT_PATH)
if(PRIXFER_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PRIXFER_QEMU} -L /usr/${cross_triplet})
endif()
