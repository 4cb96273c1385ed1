#include "convert/run.h"
#include "convert/command_line.h"
#include "convert/convert_block.h"
#include "convert/convert_line.h"
#include "convert/messages.h"
#include "convert/settle_names.h"
#include "util/ok_to_write.h"

#include <array>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace prixfer {

namespace {

using platform::File;

// The exit status: 0 after a completed conversion or a declined overwrite,
// 1 after an error.
enum class Status : int { ok = 0, failed = 1 };

// The run's three streams. Their blocks would take most of the stack that
// Windows gives a program's main thread: they are in static storage,
// opened anew by every run.
struct Streams {
    File in;
    File out;
    File std_out;
};

Streams& streams() {
    static Streams s;
    return s;
}

// What the run holds beside its streams.
struct Run {
    Names names;
    bool delete_input = false;
    platform::FileState opened{}; // the input as it was opened
    long long count = 0;          // quotes written
};

void say_count(File& std_out, long long count, const char* out_file) {
    std::array<char, 24> digits;
    char* end = std::to_chars(digits.data(), digits.data() + digits.size(), count).ptr;
    say(std_out, {"\n",
                  {digits.data(), static_cast<std::size_t>(end - digits.data())},
                  says::summary,
                  out_file,
                  ".\n"});
}

// Whether under -D the input may go: it is still the file that was
// opened, a regular file as it was when it was read to its end, its bytes
// the ones read, read again (its times cannot tell every rewrite). Bytes
// added while the run went on, or another file put under the name, were
// never read: such an input is kept. So is one that is no regular file (a
// pipe, a device), whose size says nothing.
bool input_unchanged(File& in, const platform::FileState& read, const Run& r) {
    platform::FileState now{};
    return read.regular && read == r.opened && platform::state_of(r.names.in_file.data(), now) &&
           now == read &&
           (platform::stopped_at_ctrl_z(in) || read.size == platform::bytes_read(in)) &&
           platform::content_unchanged(in);
}

// The end of a conversion: closes both files, each step checked, the price
// file put in place only after a run whose every read and write succeeded;
// reports the count, and under -D deletes the input, but only once the
// price file is on the disk, standard output has taken every line, and the
// input is unchanged. A deletion that fails is said: a script that sees
// status 0 takes the input for gone.
Status finish_conversion(Streams& s, Run& r) {
    const char* in_file = r.names.in_file.data();
    const char* out_file = r.names.out_file.data();
    platform::FileState read{};
    bool read_known = platform::state_of(s.in, read);
    bool read_ok = platform::close(s.in);
    // A file written in place gave up its old bytes at the open: a failure
    // leaves it cut, which "Can't write output file" alone would deny.
    const bool in_place = platform::written_in_place(s.out);
    auto say_not_written = [&] {
        say(s.std_out, in_place ? says::left_incomplete : says::cant_write_output, out_file);
    };
    if (platform::failed(s.out) || !read_ok) {
        platform::discard(s.out);
        if (platform::failed(s.out)) {
            say_not_written();
        } else {
            say(s.std_out, says::cant_read_input, in_file);
            if (in_place)
                say_not_written();
        }
        return Status::failed;
    }
    if (!platform::close(s.out, r.delete_input)) {
        // Complete and in place, the old prices gone: said as it is.
        if (platform::placed_unsynced(s.out)) {
            say_count(s.std_out, r.count, out_file);
            say(s.std_out, says::not_synced, out_file);
        } else {
            say_not_written();
        }
        return Status::failed;
    }
    say_count(s.std_out, r.count, out_file);
    if (!r.delete_input)
        return platform::close(s.std_out) ? Status::ok : Status::failed;
    if (!read_known || !input_unchanged(s.in, read, r)) {
        say(s.std_out, says::input_changed, in_file);
        return Status::failed;
    }
    // Flushed, not closed: a failed deletion is still to be said there.
    if (!platform::flush(s.std_out))
        return Status::failed;
    if (!platform::remove_file(in_file)) {
        say(s.std_out, says::cant_delete_input, in_file);
        return Status::failed;
    }
    return Status::ok;
}

// Every line of the input, converted. The block path takes the lines it
// can where they stand in the block (bench/run.sh), the line path each
// line it leaves, one at a time.
void convert_all(Streams& s, Run& r) {
    Conversion c{s.in, s.out, s.std_out, 34, platform::today(), 0};
    std::array<char, line_size> line;
    const bool block_path = platform::buffered(s.std_out);
    for (;;) {
        if (block_path) {
            convert_block(c);
            if (platform::failed(s.out))
                break;
        }
        if (platform::read_line(s.in, line) == 0)
            break;
        convert_line(line, c);
        if (platform::failed(s.out))
            break;
    }
    r.count = c.count;
}

// The run from the banner to the status, standard output left open.
Status drive(int argc, const char* const* argv, Streams& s) {
    platform::write(s.std_out, banner);
    Run r;
    char delete_flag = 0;
    if (parse_args(r.names.in_file, r.names.out_file, delete_flag, argc, argv, s.std_out) == 0)
        return Status::failed;
    r.delete_input = delete_flag != 0;
    if (!settle_names(r.names, s.in, s.std_out))
        return Status::failed;
    platform::state_of(s.in, r.opened);
    if (r.delete_input)
        platform::watch_content(s.in);

    const char* out_file = r.names.out_file.data();
    // The file as it is when the user is asked about it: the one that may
    // be replaced, and no other that takes its place by the time the key
    // comes, another run's price file among them. Where no file is there
    // to tell (a dangling link), the state stays that of no file, and any
    // file found there at the open is refused; the link's target is then
    // made as a new name is.
    platform::FileState asked{};
    platform::state_of(out_file, asked);
    MayWrite may_write = ok_to_write(out_file, s.std_out);
    if (may_write == MayWrite::no) {
        platform::write(s.std_out, "\n\n");
        platform::close(s.in);
        return Status::ok;
    }
    platform::write(s.std_out, "\n");
    // Only a file the user agreed to replace may be replaced; one that has
    // appeared since it was found missing, perhaps another run's output, is
    // refused; so is one that the name has come to share with the input
    // since it was checked.
    switch (platform::open_write(s.out, out_file, may_write == MayWrite::replace, s.in, &asked)) {
    case platform::Opened::yes:
        break;
    case platform::Opened::input:
        say(s.std_out, says::output_is_input, out_file);
        platform::close(s.in);
        return Status::failed;
    case platform::Opened::no:
        say(s.std_out, says::cant_open_output, out_file);
        platform::close(s.in);
        return Status::failed;
    }
    convert_all(s, r);
    return finish_conversion(s, r);
}

} // namespace

int run(int argc, const char* const* argv) {
    platform::set_up_process();
    Streams& s = streams();
    platform::open_stdout(s.std_out);
    Status status = drive(argc, argv, s);
    // Standard output that cannot be written makes the run a failure too.
    // Under -D it was flushed before the input could be deleted; what it
    // takes after that is at most the word that the deletion failed.
    if (!platform::close(s.std_out))
        status = Status::failed;
    return static_cast<int>(status);
}

} // namespace prixfer
