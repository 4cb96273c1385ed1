// The run driver: one conversion from the command line to the exit status.
#pragma once

namespace prixfer {

// Runs the program and answers its exit status: 0 after a completed
// conversion or a declined overwrite, 1 after an error.
int run(int argc, const char* const* argv);

} // namespace prixfer
