# Writes a text for the Windows archive: plain text with CR LF line ends,
# which every Windows editor shows as lines.
#
#   cmake -DIN=FILE -DOUT=FILE [-DGROFF=PROGRAM] -P plain_text.cmake
#
# With GROFF, IN is a manual page, rendered as a terminal shows it at 80
# columns: ASCII only, without bold or underline (no escape sequences and
# no overstriking). Without it, IN is already plain text and is copied.
if(GROFF)
    execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou -ww ${IN}
                    OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE failed)
    if(failed OR NOT warnings STREQUAL "")
        message(FATAL_ERROR "${GROFF} could not render ${IN}: ${failed} ${warnings}")
    endif()
else()
    file(READ ${IN} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
