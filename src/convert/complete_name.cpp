#include "convert/complete_name.h"

#include <algorithm>
#include <cstring>

namespace prixfer {

namespace {

// One part of a split name, with room for its longest form and a NUL.
template <std::size_t Max>
struct Part {
    char text[Max + 1] = {};
    std::size_t size = 0;

    void take(const char* from, std::size_t n) {
        size = std::min(n, Max);
        std::memcpy(text, from, size);
        text[size] = '\0';
    }
};

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

} // namespace

void complete_name(std::span<char, name_size> result, const char* name, const char* extension,
                   std::uint8_t force) {
    while (*name == ' ')
        ++name;
    const char* text = name;
    auto end = static_cast<std::size_t>(std::find(text, text + name_size, '\0') - text);

    Part<2> drive;
    Part<65> directory;
    Part<8> base;
    Part<4> ext;
    bool has_ext = false;
    bool has_dir = false;
    auto is_drive_colon = [&](std::size_t i) { return i == 1 && text[1] == ':'; };
    // Whether the character before position i begins the text's last
    // component: nothing, a separator or the drive colon.
    auto starts_component = [&](std::size_t i) {
        return i == 0 || is_separator(text[i - 1]) || is_drive_colon(i - 1);
    };

    bool split = false;
    for (std::size_t i = end; i-- > 0 && !split;) {
        char c = text[i];
        if (c == '.' && !has_dir && i + 1 == end &&
            (starts_component(i) || (i > 0 && text[i - 1] == '.' && starts_component(i - 1)))) {
            has_dir = true; // the name ends in . or ..: all of it is directory
        } else if (c == '.' && !has_dir && !has_ext) {
            ext.take(text + i, end - i);
            end = i;
            has_ext = true;
        } else if (is_separator(c) && !has_dir) {
            base.take(text + i + 1, end - i - 1);
            end = i + 1;
            has_dir = true;
        } else if (is_drive_colon(i)) {
            if (has_dir)
                directory.take(text + 2, end - 2);
            else
                base.take(text + 2, end - 2);
            drive.take(text, 2);
            split = true;
        }
    }
    if (!split) {
        if (has_dir)
            directory.take(text, end);
        else
            base.take(text, end);
    }

    if (force != 0 || ext.size == 0)
        ext.take(extension, std::strlen(extension));

    char* out = result.data();
    auto append = [&](const auto& part) {
        std::memcpy(out, part.text, part.size);
        out += part.size;
    };
    append(drive);
    append(directory);
    append(base);
    append(ext);
    *out = '\0';
}

} // namespace prixfer
