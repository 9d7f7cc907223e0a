#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_identity.hpp"
#include "platform/sys_result.hpp"
#include "platform/unique_fd.hpp"

namespace dezarple {

// A directory held open: the files made in it are made, moved and removed
// through this handle, so that a directory renamed or swapped for a link
// meanwhile leads nowhere else.
SysResult<UniqueFd> open_directory(const std::string& path);

// What a name in a directory holds now, its symbolic link not followed.
struct NameHolds {
    enum class Kind { nothing, regular, link, directory, other };
    Kind kind = Kind::nothing;
    FileIdentity identity{};
};
SysResult<NameHolds> look_at(FileHandle directory, const std::string& leaf);

// A new file beside `leaf` in `directory` that takes `leaf` only with
// place(); until then, and when the placing fails, it goes on destruction.
// Where the file system allows it the file has no name at all until then,
// so that nothing that ends the run, not even SIGKILL, leaves it behind;
// elsewhere it has a hidden name of its own, removed through the
// directory's handle, and only while that name still holds this very file.
class PendingFile {
public:
    static SysResult<PendingFile> create(FileHandle directory, const std::string& leaf);
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    ~PendingFile();

    FileHandle fd() const { return fd_.get(); }
    // The file's own identity, which its name takes once placed.
    const FileIdentity& identity() const { return identity_; }

    // Sets room aside for about `bytes`, so that the writes need not find
    // it a page at a time; only a hint, which a file system without the
    // call or without the room ignores. trim() then gives the file the
    // size that was written.
    void reserve(std::uint64_t bytes);
    SysStatus trim(std::uint64_t size);
    // Once every write is made: lets go of `count` bytes from `offset` of
    // the `size` written, those after them moved down over them and the
    // file cut short.
    SysStatus take_out(std::uint64_t offset, std::uint64_t count, std::uint64_t size);

    // Closes the file (a failure to close is a failure to write) and gives
    // it the name `leaf`: replacing what holds that name when `replace`,
    // else failing with EEXIST when anything does.
    SysStatus place(bool replace);

private:
    PendingFile(FileHandle directory, std::string leaf, std::string temporary, UniqueFd fd, FileIdentity identity);
    static std::optional<PendingFile> create_unnamed(FileHandle directory, std::string& leaf);
    SysStatus place_unnamed(bool replace);
    SysStatus rename_over_leaf();
    // Removes `name` from the directory while it holds this file.
    void remove_own(const std::string& name) const;
    void discard();
    void forget();

    FileHandle directory_;
    std::string leaf_;
    std::string temporary_;  // its hidden name; unnamed, the one it takes on its way to replace leaf_
    UniqueFd fd_;
    bool unnamed_ = false;
    bool linked_ = false;  // unnamed: under temporary_, on its way to replace leaf_
    std::string through_;  // unnamed: the path a link reaches it by
    FileIdentity identity_{};
    bool pending_ = true;
    bool reserved_ = false;
    int noted_ = -1;  // where a signal that ends the run finds it, if anywhere
};

// Makes an interrupt, a hang-up or a request to terminate (each where it
// is not ignored) remove every PendingFile first, and then end the process
// as it would have: a run that is stopped leaves no half-written file.
void remove_pending_files_when_ended();

// The path that `path` leads to once every symbolic link at its end is
// followed, as an open of it for writing would; `path` itself when it is
// not a link. Fails on a loop (ELOOP).
SysResult<std::string> follow_links(const std::string& path);

// What an open of `path` for writing would reach, links followed.
struct PathReaches {
    enum class Kind { nothing, regular, directory, other };
    Kind kind = Kind::nothing;
    FileIdentity identity{};
};
SysResult<PathReaches> path_reaches(const std::string& path);

// Opens a device, FIFO or socket for writing in place, as the shell's
// "> PATH" would; never creates anything.
SysResult<UniqueFd> open_in_place(const std::string& path);

}  // namespace dezarple
