// The block path: the lines of the input's current block converted where
// they stand, both output lines built in their streams' buffers.
#pragma once

#include "convert/conversion.h"
#include "platform/platform.h"

namespace prixfer {

// Converts the clean lines at the head of in's current block, as
// convert_line converts them, and takes them as read. Which lines are
// clean, and so read exactly as read_line would deliver them, is the text
// stream's decision (platform/text_file.h, next_clean_line): the others,
// and the lines near the block's end, stay for read_line and
// convert_line, which stay the reference; this path only skips their
// copies and calls.
//
// Why the bytes are the same: a line of plain numbers is read where it
// stands by the masked scan, which masks the bytes past the line end to
// what read_line leaves there (a LF, NULs); its symbol's eight columns
// are all the line's (a clean line holds no NUL), and the date field
// reaches at most to the line end, where a CR reads as the LF does (white
// space, neither a digit nor the slash). Any other line is put into a
// local buffer exactly as read_line leaves the line buffer, and read
// there. Both are read by the same scan, symbol, date rule and printers
// (quote_lines.h), so that no scan looks past the line into the next one.
// Two shortcuts print the same bytes by those printers' own rules: each
// date's two texts are printed once a block by them and copied into the
// lines with that date; and a plain close that the nearest float prints
// back as it was written (scan_plain_line) is copied from the line, or
// printed from its thousandths, without the float.
// The two lines are built in the room the streams reserve (platform's
// reserve), their line ends put by the stream (end_line); where a room is
// too small, a line goes through write_line (put_line), which writes the
// buffer out at the same point as on the line path. Once a write of out
// fails, it stops after that line's echo, as run's loop after
// convert_line; a failed standard output takes no further bytes.
//
// Only for a buffered standard output (platform's buffered): a terminal
// is written line by line by the line path.
//
// The loop is built once for each vector level of the build
// (platform/simd/level.h), and each call runs the copy of run_level.
void convert_block(Conversion& c);

} // namespace prixfer
