// Name completion on random names: the completed name always fits the 80
// bytes of a name buffer; completing in place gives what completing into
// another buffer gives; leading blanks change nothing; and a completed
// name, completed again without force, stays as it is wherever its
// directory was not cut (see below).
#include "convert/complete_name.h"
#include "fuzz_support.h"

#include <cstring>
#include <memory>

namespace {

using prixfer::name_size;

// A name buffer of exactly 80 bytes, so that a byte written past it is caught.
struct NameBuffer {
    std::unique_ptr<char[]> bytes{new char[name_size]};
    std::span<char, name_size> span() { return std::span<char, name_size>(bytes.get(), name_size); }
    const char* c_str() const { return bytes.get(); }
};

std::string completed(const char* name, const char* extension, std::uint8_t force) {
    NameBuffer result;
    std::memset(result.bytes.get(), 0x55, name_size);
    prixfer::complete_name(result.span(), name, extension, force);
    FUZZ_CHECK(std::memchr(result.c_str(), '\0', name_size) != nullptr,
               "the result fits 79 characters and a NUL", fuzz::shown(name));
    return result.c_str();
}

// A copy of s on the heap in exactly its own size, so that a read past its
// NUL is caught.
std::unique_ptr<char[]> exact_copy(const std::string& s) {
    std::unique_ptr<char[]> copy(new char[s.size() + 1]);
    std::memcpy(copy.get(), s.c_str(), s.size() + 1);
    return copy;
}

// Whether completing can cut the name's directory. The directory runs to
// the last separator, or to the end of a name whose last component is .
// or .. (or any name ending in a dot, to be safe); only 65 characters of
// it are kept. A cut directory may lose its last separator, and then what
// is left of it joins the base name when the result is split again: the
// base name is cut anew and the result changes. No other part can change
// the split: a base name or extension cut to its length keeps its place,
// and the drive stays the first two characters.
bool directory_may_be_cut(std::string_view name) {
    while (!name.empty() && name.front() == ' ')
        name.remove_prefix(1);
    name = name.substr(0, name_size);
    std::size_t last = name.find_last_of("/\\");
    std::size_t directory = last == std::string_view::npos ? 0 : last + 1;
    if (!name.empty() && name.back() == '.')
        directory = name.size();
    return directory > 65;
}

constexpr const char* extensions[] = {".RAW", ".PX", ".Q", ".TXT"};

} // namespace

// The input: one byte for the force (bit 0) and the extension (bits 1 and
// 2), then the name, up to the first NUL.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const auto force = static_cast<std::uint8_t>(data[0] & 1);
    const char* extension = extensions[(data[0] >> 1) & 3];
    const std::string name(reinterpret_cast<const char*>(data) + 1,
                           ::strnlen(reinterpret_cast<const char*>(data) + 1, size - 1));
    auto where = [&] {
        return "name " + fuzz::shown(name) + ", extension " + extension + ", force " +
               std::to_string(force);
    };

    const std::string result = completed(exact_copy(name).get(), extension, force);

    if (name.size() < name_size) {
        NameBuffer same;
        std::memset(same.bytes.get(), 0x55, name_size);
        std::memcpy(same.bytes.get(), name.c_str(), name.size() + 1);
        prixfer::complete_name(same.span(), same.c_str(), extension, force);
        FUZZ_CHECK(same.c_str() == result, "one buffer or two give the same result",
                   where() + "\none buffer " + fuzz::shown(same.c_str()) + "\ntwo buffers " +
                       fuzz::shown(result));
    }

    const std::string indented = completed(exact_copy("  " + name).get(), extension, force);
    FUZZ_CHECK(indented == result, "leading blanks change nothing",
               where() + "\n" + fuzz::shown(indented) + " against " + fuzz::shown(result));

    if (!directory_may_be_cut(name)) {
        const std::string again = completed(exact_copy(result).get(), extension, 0);
        FUZZ_CHECK(again == result, "a completed name completes to itself",
                   where() + "\ncompleted " + fuzz::shown(result) + "\nagain " +
                       fuzz::shown(again));
    }
    return 0;
}
