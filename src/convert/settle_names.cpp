#include "convert/settle_names.h"
#include "convert/command_line.h"
#include "convert/messages.h"

namespace prixfer {

namespace {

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

// Refuses an input name that the 8.3 cut would turn into the name of
// another file, while the name as typed names one, with .RAW or without
// it, in its own letters or in others, once or more: that one is meant.
bool refuse_cut_name(const char* typed, platform::File& std_out) {
    std::array<char, uncut_size> uncut;
    if (!cut_to_8_3(uncut, typed, ".RAW"))
        return false;
    const char* as_typed = typed;
    while (*as_typed == ' ')
        ++as_typed;
    if (!platform::exists_in_any_case(uncut.data()) && !platform::exists_in_any_case(as_typed))
        return false;
    say(std_out, says::cut_name, typed);
    show_usage(std_out);
    return true;
}

} // namespace

bool settle_names(Names& names, platform::File& in, platform::File& std_out) {
    char* in_file = names.in_file.data();
    char* out_file = names.out_file.data();
    if (refuse_cut_name(in_file, std_out))
        return false;
    complete_name(names.in_file, in_file, ".RAW", 0);
    // Where names tell case apart, a name not found as written may still
    // name exactly one file, in other letters: from here on it is that one.
    if (!platform::open_read(in, in_file) &&
        !(platform::match_case(in_file) && platform::open_read(in, in_file))) {
        upcase_all(in_file);
        say(std_out, says::cant_open_input, in_file);
        show_usage(std_out);
        return false;
    }
    if (out_file[0] == '\0')
        complete_name(names.out_file, in_file, ".PX", 1);
    upcase_file_part(out_file);
    // Writing the input over itself would empty it before it is read.
    if (platform::same_file(in, out_file)) {
        say(std_out, says::output_is_input, out_file);
        platform::close(in);
        return false;
    }
    return true;
}

} // namespace prixfer
