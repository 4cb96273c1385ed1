# Each fuzz target's harness also built as an ordinary test program, with
# fuzz/replay_main.cpp in place of libFuzzer, that runs its seeds in
# fuzz/corpus/: so the properties that the harnesses check (the output
# line against remove_all_text, the reader against the byte-at-a-time
# rules, the printer against printf...) hold in every build that runs the
# tests, with any compiler, the scalar, cross and Windows builds included.
include(${PROJECT_SOURCE_DIR}/fuzz/targets.cmake)
# The program's sources without the system's host, for the targets on the
# host of files in memory.
get_target_property(replay_core_sources prixfer_core SOURCES)
list(FILTER replay_core_sources EXCLUDE REGEX "src/platform/(posix|windows)/[^/]*\\.cpp$")
list(TRANSFORM replay_core_sources PREPEND ${PROJECT_SOURCE_DIR}/)
foreach(target IN LISTS PRIXFER_FUZZ_TARGETS)
    add_executable(${target}_replay ${PROJECT_SOURCE_DIR}/fuzz/${target}_fuzz.cpp
                                    ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    if(target IN_LIST PRIXFER_FUZZ_ON_FAKE_HOST)
        target_sources(${target}_replay PRIVATE ${replay_core_sources}
                                                ${PROJECT_SOURCE_DIR}/tests/platform/fake_host.cpp)
        target_include_directories(${target}_replay PRIVATE ${PROJECT_SOURCE_DIR}/src
                                                            ${PROJECT_SOURCE_DIR}/tests)
        target_compile_definitions(${target}_replay PRIVATE PRIXFER_SIMD_LEVEL_OVERRIDE PRIXFER_FAKE_HOST)
    else()
        target_link_libraries(${target}_replay PRIVATE prixfer_level_override prixfer_core)
    endif()
    add_test(NAME FuzzCorpus.${target}
             COMMAND ${target}_replay ${PROJECT_SOURCE_DIR}/fuzz/corpus/${target})
endforeach()
