// The record of the outputs being made, shared by the hosts: what an open
// made for each output descriptor, so that finish_output can put it in
// place, discard_output can remove it, and an event that ends the process
// can remove it too. Not for use outside src/platform/.
//
// Plain data: each host keeps its own Record (the paths and the handles it
// needs) in a MadeList, and supplies the guard around every change. The
// POSIX host changes it with the ending signals blocked, as its signal
// handler reads it, without a lock; the Windows host under a lock, which
// the console's handler takes on its own thread. A record is filled before
// it is counted, and counted out only once it is no longer in use.
#pragma once

#include <array>
#include <csignal>
#include <cstddef>

namespace prixfer::platform {

// What the open made for the output: a new file beside its name, to be
// given the name at the end; a file created under the name itself,
// removed only while the name still shows that file; or a new file that is
// to replace another, whose old file is kept open to see at the end that
// the name still names it.
enum class Making : unsigned char { fresh, created, replacing };

// Room for the outputs that one process has open at a time.
constexpr std::size_t made_room = 4;

// Record has at least `int fd` (-1 in a record not in use) and is copied
// as a whole.
template <class Record>
struct MadeList {
    std::array<Record, made_room> records{};
    // The records in use, the first ones: a signal handler may read it.
    volatile std::sig_atomic_t count = 0;
};

// The record of fd, or nullptr.
template <class Record>
Record* find_made(MadeList<Record>& list, int fd) {
    for (int i = 0; i < list.count; ++i)
        if (list.records[static_cast<std::size_t>(i)].fd == fd)
            return &list.records[static_cast<std::size_t>(i)];
    return nullptr;
}

// The record to fill for a new output, not counted yet; nullptr when there
// is no room.
template <class Record>
Record* next_made(MadeList<Record>& list) {
    auto slot = static_cast<std::size_t>(list.count);
    return slot == list.records.size() ? nullptr : &list.records[slot];
}

// Counts the record that next_made gave, once it is filled.
template <class Record>
void add_made(MadeList<Record>& list) {
    list.count = list.count + 1;
}

// Counts out a record of the list: its fd goes first, then the last record
// is moved into its place.
template <class Record>
void forget_made(MadeList<Record>& list, Record& record) {
    record.fd = -1;
    Record& last = list.records[static_cast<std::size_t>(list.count - 1)];
    if (&record != &last)
        record = last;
    last = Record{};
    list.count = list.count - 1;
}

} // namespace prixfer::platform
