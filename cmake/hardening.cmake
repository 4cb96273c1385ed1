# Hardened binaries, as Debian builds its packages: position-independent
# executables, full RELRO (relocations read-only, symbols bound at start),
# the strong stack protector, and _FORTIFY_SOURCE=2 where the code is
# optimised (glibc's checks need the optimiser). For ELF targets built by
# g++ or clang; PRIXFER_HARDEN=OFF leaves the compiler's defaults, for the
# sanitizer builds.
if(NOT PRIXFER_HARDEN OR WIN32 OR APPLE OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
endif()

# Every target here is an executable or a static library linked into one:
# all of it is compiled as position-independent executable code: -fPIE,
# not the -fPIC of POSITION_INDEPENDENT_CODE, under which every global
# function may be interposed and g++ does not inline it.
add_compile_options(-fPIE -fstack-protector-strong)
add_link_options(-pie -Wl,-z,relro,-z,now)

# A _FORTIFY_SOURCE of the user's flags (CPPFLAGS folded into CXXFLAGS, as
# Debian's build tools pass them) stands; else it is defined for the
# optimised build types, and for any other than Debug whose flags optimise.
if(NOT "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_INIT}" MATCHES "_FORTIFY_SOURCE")
    if(" ${CMAKE_CXX_FLAGS} " MATCHES " -O([1-3sgz]|fast)? ")
        set(prixfer_flags_optimise 1)
    else()
        set(prixfer_flags_optimise 0)
    endif()
    add_compile_definitions(
        "$<$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>,$<AND:$<NOT:$<CONFIG:Debug>>,${prixfer_flags_optimise}>>:_FORTIFY_SOURCE=2>")
endif()
