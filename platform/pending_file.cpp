#include "platform/placed_file.hpp"

#include <utility>

#include "platform/placed_file_seam.hpp"

// What a PendingFile holds, and the name it is made under, are the same
// everywhere; how it is made, put in place and removed is the system's
// (placed_file.cpp).
namespace dezarple {

void name_temporary(std::string& name, unsigned attempt) {
    static unsigned made = 0;
    const std::uint64_t ticks = clock_ticks();
    const std::uint64_t mix = (process_number() << 32) ^ ticks ^ (std::uint64_t{++made} << 20) ^ attempt;
    static constexpr char digits[] = "0123456789abcdef";
    name.assign(".zarple-");
    for (int shift = 60; shift >= 0; shift -= 4) name += digits[(mix >> shift) & 0xF];
}

std::string temporary_name(unsigned attempt) {
    std::string name;
    name.reserve(temporary_name_size);
    name_temporary(name, attempt);
    return name;
}

PendingFile::PendingFile(FileHandle directory, std::string leaf, std::string temporary, UniqueFd fd,
                         FileIdentity identity)
    : directory_(directory), leaf_(std::move(leaf)), temporary_(std::move(temporary)), fd_(std::move(fd)),
      identity_(identity) {}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : directory_(other.directory_), leaf_(std::move(other.leaf_)), temporary_(std::move(other.temporary_)),
      fd_(std::move(other.fd_)), unnamed_(other.unnamed_), linked_(other.linked_),
      through_(std::move(other.through_)),
      identity_(other.identity_), pending_(std::exchange(other.pending_, false)),
      reserved_(other.reserved_), noted_(std::exchange(other.noted_, -1)) {}

PendingFile::~PendingFile() { discard(); }

}  // namespace dezarple
