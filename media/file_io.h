// The few file calls the readers and writers make, as POSIX has them and as the C runtime of Windows
// does (names in UTF-16, binary mode, _commit for fsync, a rename that replaces the target). Each
// returns what the POSIX call returns and leaves the reason in errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace dravix::media::detail {

// What a name or an open file is.
struct FileKind {
    bool exists = false;
    bool folder = false;
    bool regular = false;
    bool link = false; // the name itself is a symbolic link (never on Windows)
    std::int64_t size = 0;
};

FileKind kind_of(const std::filesystem::path& path);
FileKind kind_of(int fd);

// Open for reading; for writing an existing file or device; or create a new file (it must not exist)
// with permissions the umask decides. -1 on failure.
int open_for_reading(const std::filesystem::path& path);
int open_for_writing(const std::filesystem::path& path);
int create_new_file(const std::filesystem::path& path);

// read(2) and write(2), for any size; -1 on failure.
std::int64_t read_some(int fd, void* data, std::size_t size);
std::int64_t write_some(int fd, const void* data, std::size_t size);
std::int64_t seek_to(int fd, std::int64_t offset, int whence);
int flush_to_disk(int fd);
int close_file(int fd);

// Renames `from` over `to` in one step, replacing a file of that name; removes a file.
int replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
int remove_file(const std::filesystem::path& path);

int process_id();

} // namespace dravix::media::detail
