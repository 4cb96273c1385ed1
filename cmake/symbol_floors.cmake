# The Depends of a package for another architecture, from its program's
# own ELF headers, as dpkg-shlibdeps gives them on a native build: each
# library that the program needs (its NEEDED entries) named by its Debian
# package, with the lowest version of that package that has every symbol
# version the program asks of it (its version needs). dpkg-shlibdeps cannot
# serve there: it reads this machine's package database, where the target's
# libraries are cross packages whose names the target does not know.
#
#   prixfer_symbol_floors(READELF PROGRAM VAR)
#
# sets VAR to such as "libc6 (>= 2.34), libgcc-s1 (>= 3.3.1), libstdc++6 (>= 11)".
# readelf reads any ELF file, the target's included, without running it.
include_guard(GLOBAL)

# GLIBCXX_3.4.N: the first GCC whose libstdc++6 has it, as Debian's symbols
# file of libstdc++6 gives it.
set(prixfer_glibcxx_gcc
    20 4.9 21 5 22 6 23 7 24 7 25 8 26 9 27 9 28 10 29 11 30 12 31 13 32 13 33 14)

function(prixfer_symbol_floors readelf program var)
    execute_process(COMMAND ${readelf} -dW ${program} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${readelf} -d ${program} failed")
    endif()
    execute_process(COMMAND ${readelf} -VW ${program} OUTPUT_VARIABLE versions RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${readelf} -V ${program} failed")
    endif()
    # The highest version of each kind that the program asks for.
    set(glibc "")
    set(gcc "")
    set(glibcxx "")
    string(REGEX MATCHALL "Name: (GLIBC|GCC|GLIBCXX)_[0-9.]+" needs "${versions}")
    foreach(need IN LISTS needs)
        string(REGEX REPLACE "^Name: ([A-Z]+)_([0-9.]+)$" "\\1;\\2" need "${need}")
        list(GET need 0 kind)
        list(GET need 1 version)
        string(TOLOWER ${kind} kind)
        if("${${kind}}" STREQUAL "" OR version VERSION_GREATER "${${kind}}")
            set(${kind} ${version})
        endif()
    endforeach()
    set(depends)
    string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[[^]]*\\]" needed "${dynamic}")
    foreach(entry IN LISTS needed)
        string(REGEX REPLACE ".*\\[(.*)\\]$" "\\1" library "${entry}")
        if(library MATCHES "^(libc\\.so\\.6|libm\\.so\\.6|ld-linux.*\\.so\\.[0-9]+|ld64\\.so\\.[0-9]+)$")
            set(package "libc6")
            if(NOT glibc STREQUAL "")
                string(APPEND package " (>= ${glibc})")
            endif()
        elseif(library STREQUAL "libgcc_s.so.1")
            set(package "libgcc-s1")
            if(NOT gcc STREQUAL "")
                string(APPEND package " (>= ${gcc})")
            endif()
        elseif(library STREQUAL "libstdc++.so.6")
            set(package "libstdc++6")
            if(NOT glibcxx STREQUAL "")
                string(REGEX REPLACE "^3\\.4\\.([0-9]+)$" "\\1" minor "${glibcxx}")
                list(FIND prixfer_glibcxx_gcc "${minor}" at)
                math(EXPR odd "${at} % 2")
                if(at LESS 0 OR odd EQUAL 1)
                    message(FATAL_ERROR "${program} needs GLIBCXX_${glibcxx}, which "
                                        "cmake/symbol_floors.cmake does not know: add its GCC "
                                        "version to prixfer_glibcxx_gcc")
                endif()
                math(EXPR at "${at} + 1")
                list(GET prixfer_glibcxx_gcc ${at} gcc_version)
                string(APPEND package " (>= ${gcc_version})")
            endif()
        else()
            message(FATAL_ERROR "${program} needs ${library}, whose Debian package "
                                "cmake/symbol_floors.cmake does not know: add it")
        endif()
        list(APPEND depends "${package}")
    endforeach()
    list(REMOVE_DUPLICATES depends)
    list(SORT depends)
    string(REPLACE ";" ", " depends "${depends}")
    set(${var} "${depends}" PARENT_SCOPE)
endfunction()
