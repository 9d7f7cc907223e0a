#include "platform/file_writer.hpp"

#include <cerrno>

#include "platform/posix/syscalls.hpp"

namespace dezarple {

SysStatus write_all(FileHandle fd, std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        const auto written = sys::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return failed_with(errno);
        if (written == 0) return failed_with(ENOSPC);
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

SysStatus write_all(FileHandle fd, std::string_view bytes) {
    return write_all(fd, {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

void remove_output(const std::string& name) { sys::unlink(name.c_str()); }

void remove_output(UniqueFd& file, const std::string& name) {
    (void)file.close();
    remove_output(name);
}

}  // namespace dezarple
