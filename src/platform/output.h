// The output's policy (output.cpp): how a price file is made, replaced,
// put in place and removed, once for every host, over the primitives of
// host.h. For text_file.cpp and the hosts' handlers of the events that end
// the process; not for use outside src/platform/.
#pragma once

#include "platform/platform.h"

namespace prixfer::platform::output {

// A descriptor for the output file, or -1, made as platform.h's
// open_write says. Until finish or discard, an event that ends the process
// removes the file that the open made, and only that file. input: the
// descriptor of the run's open input, or -1; an existing output that is
// that very file is refused, with is_input set, before anything is
// emptied or replaced. asked: the state of the existing file the user
// agreed to replace, or nullptr; a file that is no longer that one (another
// file under the name, or this one written since) is refused.
int open(const char* name, bool may_replace, int input, const FileState* asked, bool& is_input);
// The same, for an output of no run's input.
inline int open(const char* name, bool may_replace) {
    bool is_input = false;
    return open(name, may_replace, -1, nullptr, is_input);
}

// What finish came to.
enum class Placed {
    yes,      // the file is complete under its name
    no,       // it is not: what the open made is gone, an old file as it was
    unsynced, // it is under its name, but its directory could not be synced
};
// Closes an output descriptor and puts the file in place: syncs a
// replacement, closes it, renames it over the old file (still the one
// opened) and syncs the directory; gives a new file its name without
// replacing whatever may have taken the name since; with durable also
// syncs a new file and its directory, or a file written in place. Either
// way the descriptor is closed.
Placed finish(int fd, bool durable);
// Closes an output descriptor and removes what its open made.
void discard(int fd);
// Whether the output open on fd is written in place, an existing file
// whose old bytes went at the open: nothing was made for it.
bool in_place(int fd);

// For the handler of an event that ends the process: removes what every
// output being made has made, with only calls that are safe there.
void remove_everything_made();

} // namespace prixfer::platform::output
