#include "platform/file_writer.hpp"

#include <cerrno>

#include "platform/syscalls.hpp"

namespace dezarple {

int write_fully(int fd, std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        const auto written = sys::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return written < 0 ? errno : ENOSPC;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return 0;
}

int close_written(int fd) { return sys::close(fd) == 0 ? 0 : errno; }

void remove_output(const std::string& name) { sys::unlink(name.c_str()); }

}  // namespace dezarple
