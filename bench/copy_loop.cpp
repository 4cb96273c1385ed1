// copy_loop: the floor of the conversion's shape, for the benchmarks: one
// pass over the input in 256 KiB blocks, writing as many bytes to the price
// file and to standard output as prixfer writes there, and nothing else.
//
//     copy_loop IN OUT PRICE_BYTES ECHO_BYTES
//
// For each block read it writes the block's share of PRICE_BYTES to OUT and
// of ECHO_BYTES to standard output, taken from the block itself (repeated
// where a share is larger than the block), so that the two writes cost what
// prixfer's writes cost and no byte is converted. OUT is created or emptied
// without asking.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

bool write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Writes n bytes to fd from the len bytes at p, over and over.
bool write_share(int fd, const char* p, std::size_t len, std::size_t n) {
    while (n > 0) {
        std::size_t step = n < len ? n : len;
        if (!write_all(fd, p, step))
            return false;
        n -= step;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: copy_loop IN OUT PRICE_BYTES ECHO_BYTES\n");
        return 2;
    }
    const unsigned long long price_total = std::strtoull(argv[3], nullptr, 10);
    const unsigned long long echo_total = std::strtoull(argv[4], nullptr, 10);
    int in = open(argv[1], O_RDONLY);
    if (in < 0) {
        std::perror(argv[1]);
        return 1;
    }
    off_t in_size = lseek(in, 0, SEEK_END);
    lseek(in, 0, SEEK_SET);
    int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) {
        std::perror(argv[2]);
        return 1;
    }
    constexpr std::size_t block = 256 * 1024;
    std::vector<char> buf(block);
    unsigned long long read_so_far = 0, price_done = 0, echo_done = 0;
    for (;;) {
        ssize_t n = read(in, buf.data(), block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            std::perror(argv[1]);
            return 1;
        }
        if (n == 0)
            break;
        read_so_far += static_cast<unsigned long long>(n);
        // Each file's share of what is read so far, so that the totals come
        // out exact at the end.
        auto share = [&](unsigned long long total) {
            return in_size > 0 ? static_cast<unsigned long long>(static_cast<long double>(total) *
                                                                 read_so_far / in_size)
                               : 0;
        };
        const unsigned long long price_due = share(price_total);
        const unsigned long long echo_due = share(echo_total);
        const auto len = static_cast<std::size_t>(n);
        if (!write_share(out, buf.data(), len, price_due - price_done) ||
            !write_share(1, buf.data(), len, echo_due - echo_done)) {
            std::perror("write");
            return 1;
        }
        price_done = price_due;
        echo_done = echo_due;
    }
    if (close(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
