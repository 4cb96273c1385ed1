# CHANGELOG.md, the one history of the program, and what the build takes
# from it: the Debian changelog of the package, the date of the manual page
# and of every file the packages hold, and the version of its top entry,
# which must be the program's.
#
# An entry is a heading "## VERSION (YYYY-MM-DD)", newest first, then its
# items, each a line "- text" and its continuation lines indented by two
# blanks. VERSION is the program's version, or that version and a Debian
# revision ("1.21-2") for a change of the packaging alone. Lines before the
# first entry (the title, a note) are not part of the history.
#
#   prixfer_read_changelog(CHANGELOG_MD DEBIAN_OUT MAINTAINER)
#
# writes the Debian changelog to DEBIAN_OUT (only when its text changes,
# so that nothing that depends on it is made again for nothing) and sets
#
#   PRIXFER_CHANGELOG_VERSION   the top entry's version, revision included
#   PRIXFER_CHANGELOG_UPSTREAM  the same without the revision
#   PRIXFER_CHANGELOG_REVISION  the revision, or empty
#   PRIXFER_CHANGELOG_DATE      the top entry's date, YYYY-MM-DD
#   PRIXFER_CHANGELOG_EPOCH     that date at 12:00 UTC, in seconds since 1970
#
# An entry that does not read so stops the configure, naming its line.
include_guard(GLOBAL)

# Days since 1970-01-01 of a civil date, counted in years that start in
# March, so that a leap day comes last in its year.
function(prixfer_days_since_1970 year month day var)
    if(month LESS 3)
        math(EXPR year "${year} - 1")
    endif()
    math(EXPR days "365 * ${year} + ${year} / 4 - ${year} / 100 + ${year} / 400
                    + (153 * ((${month} + 9) % 12) + 2) / 5 + ${day} - 1 - 719468")
    set(${var} ${days} PARENT_SCOPE)
endfunction()

function(prixfer_read_changelog markdown debian_out maintainer)
    file(READ ${markdown} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    # CMake's lists split at ";" and keep "[...]" together: both are stood
    # in for while the text goes line by line.
    string(REPLACE ";" "@SEMICOLON@" text "${text}")
    string(REPLACE "[" "@OPEN@" text "${text}")
    string(REPLACE "]" "@CLOSE@" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")

    set(weekdays Thu Fri Sat Sun Mon Tue Wed)
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    set(debian "")
    set(entry "")
    set(items 0)
    set(number 0)
    set(top_version "")
    # The end of an entry: its trailer line, with the date in Debian's form.
    macro(prixfer_end_entry)
        if(NOT entry STREQUAL "")
            if(items EQUAL 0)
                message(FATAL_ERROR "${markdown}: the entry ${entry} has no item (\"- text\")")
            endif()
            string(APPEND debian "\n -- ${maintainer}  ${entry_date}\n")
        endif()
    endmacro()
    foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        if(line MATCHES "^## ")
            prixfer_end_entry()
            if(NOT line MATCHES
               "^## ([0-9]+(\\.[0-9]+)*)(-([0-9A-Za-z.+~]+))? \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
                message(FATAL_ERROR "${markdown}:${number}: an entry's heading is "
                                    "\"## VERSION (YYYY-MM-DD)\", such as \"## 1.21 (2026-12-22)\" "
                                    "or, for a change of the packaging alone, \"## 1.21-2 (2027-01-03)\"; "
                                    "not: ${line}")
            endif()
            set(upstream ${CMAKE_MATCH_1})
            set(revision "${CMAKE_MATCH_4}")
            set(year ${CMAKE_MATCH_5})
            set(month2 ${CMAKE_MATCH_6})
            set(day2 ${CMAKE_MATCH_7})
            # Month and day without their leading zero, as numbers.
            string(REGEX REPLACE "^0" "" month "${month2}")
            string(REGEX REPLACE "^0" "" day "${day2}")
            if(month LESS 1 OR month GREATER 12 OR day LESS 1 OR day GREATER 31)
                message(FATAL_ERROR "${markdown}:${number}: no such date: ${line}")
            endif()
            set(entry "${upstream}")
            if(NOT revision STREQUAL "")
                string(APPEND entry "-${revision}")
            endif()
            prixfer_days_since_1970(${year} ${month} ${day} days)
            math(EXPR weekday "${days} % 7")
            list(GET weekdays ${weekday} weekday)
            math(EXPR month_index "${month} - 1")
            list(GET months ${month_index} month_name)
            set(entry_date "${weekday}, ${day2} ${month_name} ${year} 12:00:00 +0000")
            if(top_version STREQUAL "")
                set(top_version "${entry}")
                set(top_upstream "${upstream}")
                set(top_revision "${revision}")
                set(top_date "${year}-${month2}-${day2}")
                math(EXPR top_epoch "86400 * ${days} + 43200")
            else()
                string(APPEND debian "\n")
            endif()
            string(APPEND debian "prixfer (${entry}) unstable; urgency=medium\n\n")
            set(items 0)
        elseif(entry STREQUAL "")
            continue()
        elseif(line MATCHES "^- (.+)$")
            string(APPEND debian "  * ${CMAKE_MATCH_1}\n")
            math(EXPR items "${items} + 1")
        elseif(line MATCHES "^  ([^ ].*)$" AND items GREATER 0)
            string(APPEND debian "    ${CMAKE_MATCH_1}\n")
        elseif(NOT line STREQUAL "")
            message(FATAL_ERROR "${markdown}:${number}: in an entry, a line is an item "
                                "(\"- text\"), its continuation (indented by two blanks) or "
                                "empty; not: ${line}")
        endif()
    endforeach()
    prixfer_end_entry()
    if(top_version STREQUAL "")
        message(FATAL_ERROR "${markdown} has no entry (\"## VERSION (YYYY-MM-DD)\")")
    endif()
    string(REPLACE "@SEMICOLON@" ";" debian "${debian}")
    string(REPLACE "@OPEN@" "[" debian "${debian}")
    string(REPLACE "@CLOSE@" "]" debian "${debian}")
    file(WRITE ${debian_out}.new "${debian}")
    configure_file(${debian_out}.new ${debian_out} COPYONLY)
    file(REMOVE ${debian_out}.new)
    set(PRIXFER_CHANGELOG_VERSION "${top_version}" PARENT_SCOPE)
    set(PRIXFER_CHANGELOG_UPSTREAM "${top_upstream}" PARENT_SCOPE)
    set(PRIXFER_CHANGELOG_REVISION "${top_revision}" PARENT_SCOPE)
    set(PRIXFER_CHANGELOG_DATE "${top_date}" PARENT_SCOPE)
    set(PRIXFER_CHANGELOG_EPOCH "${top_epoch}" PARENT_SCOPE)
endfunction()
