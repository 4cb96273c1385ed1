#include "convert/command_line.h"
#include "convert/messages.h"

#include <cstring>

namespace prixfer {

std::int16_t upcase_ascii(std::int16_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<std::int16_t>(c - 32) : c;
}

std::int16_t parse_args(std::span<char, name_size> in_file, std::span<char, name_size> out_file,
                        char& delete_flag, int argc, const char* const* argv,
                        platform::File& std_out) {
    in_file[0] = '\0';
    out_file[0] = '\0';
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] == '-') {
            if (upcase_ascii(static_cast<signed char>(arg[1])) == 'D') {
                delete_flag = 1;
                continue;
            }
            platform::write(std_out, says::unknown_flag);
            show_usage(std_out);
            return 0;
        }
        std::size_t size = std::strlen(arg);
        if (size >= name_size) {
            platform::write(std_out, says::name_too_long);
            show_usage(std_out);
            return 0;
        }
        std::span<char, name_size> name = in_file[0] == '\0' ? in_file : out_file;
        std::memcpy(name.data(), arg, size + 1);
    }
    return 1;
}

} // namespace prixfer
