#include "convert/run.h"
#include "convert/convert_block.h"
#include "convert/convert_line.h"
#include "util/ok_to_write.h"

#include <array>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace prixfer {

namespace {

using platform::File;

constexpr std::string_view banner = "\nPRIXFER 1.21  Converts captured quotes to price files.\n\n";

// One message, written in a single piece so that it reaches a terminal whole.
void say(File& std_out, std::initializer_list<std::string_view> pieces) {
    std::array<char, 256> text;
    std::size_t n = 0;
    for (std::string_view piece : pieces) {
        std::size_t k = std::min(piece.size(), text.size() - n);
        std::memcpy(text.data() + n, piece.data(), k);
        n += k;
    }
    platform::write(std_out, {text.data(), n});
}

void upcase_all(char* s) {
    for (; *s != '\0'; ++s)
        *s = static_cast<char>(upcase_ascii(static_cast<signed char>(*s)));
}

// Only the file's own name: its directories are named as the user typed
// them, which matters where names are case-sensitive.
void upcase_file_part(char* name) {
    char* file = name;
    for (char* p = name; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\')
            file = p + 1;
    upcase_all(file);
}

void say_count(File& std_out, long long count, const char* out_file) {
    std::array<char, 24> digits;
    char* end = std::to_chars(digits.data(), digits.data() + digits.size(), count).ptr;
    say(std_out, {"\n",
                  {digits.data(), static_cast<std::size_t>(end - digits.data())},
                  " quotes written to file: ",
                  out_file,
                  ".\n"});
}

// The end of a conversion: closes both files, each step checked, the price
// file put in place only after a run whose every read and write succeeded;
// reports the count, and under -D deletes the input, but only once the
// price file is on the disk, standard output is closed, and the input is
// still the file that was opened, a regular file as it was when it was
// read to its end, its bytes the ones read where its times cannot tell.
// The deletion itself prints nothing.
int finish_conversion(File& in, File& out, File& std_out, const char* in_file, const char* out_file,
                      const platform::FileState& opened, long long count, bool delete_input) {
    platform::FileState read{};
    bool read_known = platform::state_of(in, read);
    bool read_ok = platform::close(in);
    if (platform::failed(out) || !read_ok) {
        platform::discard(out);
        if (platform::failed(out))
            say(std_out, {"Can't write output file: ", out_file, ".\n"});
        else
            say(std_out, {"Can't read input file: ", in_file, ".\n"});
        return 1;
    }
    if (!platform::close(out, delete_input)) {
        // Complete and in place, the old prices gone: said as it is.
        if (platform::placed_unsynced(out)) {
            say_count(std_out, count, out_file);
            say(std_out, {"Output file written, but its directory not synced: ", out_file, ".\n"});
        } else {
            say(std_out, {"Can't write output file: ", out_file, ".\n"});
        }
        return 1;
    }
    say_count(std_out, count, out_file);
    if (!delete_input)
        return platform::close(std_out) ? 0 : 1;

    // Bytes added while the run went on, or another file put under the
    // name, were never read: such an input is kept. So is one that is no
    // regular file (a pipe, a device), whose size says nothing.
    platform::FileState now{};
    bool unchanged = read_known && read.regular && read == opened &&
                     platform::state_of(in_file, now) && now == read &&
                     (platform::stopped_at_ctrl_z(in) || read.size == platform::bytes_read(in)) &&
                     platform::content_unchanged(in);
    if (!unchanged) {
        say(std_out, {"Input file changed during conversion, not deleted: ", in_file, ".\n"});
        return 1;
    }
    if (!platform::close(std_out))
        return 1;
    platform::remove_file(in_file);
    return 0;
}

// Refuses an input name that the 8.3 cut would turn into the name of
// another file, while the name as typed names one, with .RAW or without
// it, in its own letters or in others, once or more: that one is meant.
bool refuse_cut_name(const char* typed, File& std_out) {
    std::array<char, uncut_size> uncut;
    if (!cut_to_8_3(uncut, typed, ".RAW"))
        return false;
    const char* as_typed = typed;
    while (*as_typed == ' ')
        ++as_typed;
    if (!platform::exists_in_any_case(uncut.data()) && !platform::exists_in_any_case(as_typed))
        return false;
    say(std_out, {"Input file name does not fit 8.3: ", typed, ".\n"});
    show_usage(std_out);
    return true;
}

int convert(int argc, const char* const* argv, File& std_out) {
    char delete_flag = 0;
    const char quote = 34;
    platform::write(std_out, banner);

    std::array<char, name_size> in_file;
    std::array<char, name_size> out_file;
    if (parse_args(in_file, out_file, delete_flag, argc, argv, std_out) == 0)
        return 1;

    if (refuse_cut_name(in_file.data(), std_out))
        return 1;
    complete_name(in_file, in_file.data(), ".RAW", 0);
    static File in; // static, as the others: see run()
    // Where names tell case apart, a name not found as written may still
    // name exactly one file, in other letters: from here on it is that one.
    if (!platform::open_read(in, in_file.data()) &&
        !(platform::match_case(in_file.data()) && platform::open_read(in, in_file.data()))) {
        upcase_all(in_file.data());
        say(std_out, {"Can't open input file: ", in_file.data(), ".\n"});
        show_usage(std_out);
        return 1;
    }
    platform::FileState opened{};
    platform::state_of(in, opened);
    if (delete_flag != 0)
        platform::watch_content(in);

    if (out_file[0] == '\0')
        complete_name(out_file, in_file.data(), ".PX", 1);
    upcase_file_part(out_file.data());

    // Writing the input over itself would empty it before it is read.
    if (platform::same_file(in, out_file.data())) {
        say(std_out, {"Output file is the input file: ", out_file.data(), ".\n"});
        platform::close(in);
        return 1;
    }
    MayWrite may_write = ok_to_write(out_file.data(), std_out);
    if (may_write == MayWrite::no) {
        platform::write(std_out, "\n\n");
        platform::close(in);
        return 0;
    }
    platform::write(std_out, "\n");

    // Only a file the user agreed to replace may be replaced; one that has
    // appeared since it was found missing, perhaps another run's output, is
    // refused.
    static File out;
    if (!platform::open_write(out, out_file.data(), may_write == MayWrite::replace)) {
        say(std_out, {"Can't open output file: ", out_file.data(), ".\n"});
        platform::close(in);
        return 1;
    }

    platform::Date date = platform::today();
    long long count = 0;
    std::array<char, line_size> line;
    // The block path takes the lines it can where they stand in the block
    // (bench/run.sh), the line path each line it leaves, one at a time.
    const bool block_path = platform::buffered(std_out);
    for (;;) {
        if (block_path) {
            convert_block(in, out, std_out, quote, date, count);
            if (platform::failed(out))
                break;
        }
        if (platform::read_line(in, line) == 0)
            break;
        convert_line(line, out, std_out, quote, date, count);
        if (platform::failed(out))
            break;
    }

    return finish_conversion(in, out, std_out, in_file.data(), out_file.data(), opened, count,
                             delete_flag != 0);
}

} // namespace

std::int16_t upcase_ascii(std::int16_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<std::int16_t>(c - 32) : c;
}

void show_usage(File& std_out) {
    platform::write(std_out, "Usage: PRIXFER <InFile> [<OutFile>]\n\n");
    platform::write(std_out, "Output file name is optional and defaults to the\n");
    platform::write(std_out, "name of the input file with an extesnion of .PX.\n\n");
    platform::write(std_out, "Example: PRIXFER RAW.QUO QUOTES.PX\n");
}

std::int16_t parse_args(std::span<char, name_size> in_file, std::span<char, name_size> out_file,
                        char& delete_flag, int argc, const char* const* argv, File& std_out) {
    in_file[0] = '\0';
    out_file[0] = '\0';
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] == '-') {
            if (upcase_ascii(static_cast<signed char>(arg[1])) == 'D') {
                delete_flag = 1;
                continue;
            }
            platform::write(std_out, "\nUnknown flag.");
            show_usage(std_out);
            return 0;
        }
        std::size_t size = std::strlen(arg);
        if (size >= name_size) {
            platform::write(std_out, "File name too long: more than 79 characters.\n");
            show_usage(std_out);
            return 0;
        }
        std::span<char, name_size> name = in_file[0] == '\0' ? in_file : out_file;
        std::memcpy(name.data(), arg, size + 1);
    }
    return 1;
}

int run(int argc, const char* const* argv) {
    platform::set_up_process();
    // The three streams' blocks would take most of the stack that Windows
    // gives a program's main thread: they are in static storage, opened
    // anew by every run.
    static File std_out;
    platform::open_stdout(std_out);
    int status = convert(argc, argv, std_out);
    // Standard output that cannot be written makes the run a failure too.
    // After a completed conversion it is closed already, before the input
    // could be deleted; closed again it answers that close's outcome.
    if (!platform::close(std_out))
        status = 1;
    return status;
}

} // namespace prixfer
