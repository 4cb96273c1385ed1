// What the Windows runs share: run() in run_program_windows.cpp and the
// runs of windows_test.cpp on a console of their own.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <windows.h>

#include <string>

namespace e2e {

// Far more than any run here needs; only reached when something hangs.
inline constexpr DWORD time_limit_ms = 10000;

// Everything a pipe delivers until its writer has gone.
void drain(HANDLE pipe, std::string& text);

// A pipe whose one end, the child's, is inherited.
bool make_pipe(HANDLE& read_end, HANDLE& write_end, bool child_reads);

} // namespace e2e
