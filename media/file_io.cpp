/*
 * Gives the readers and writers one set of file calls, with a Windows half and a POSIX half of
 * which one is compiled. Both halves fill the same FileKind and cap the length of a single read or
 * write, so callers need no platform cases of their own. Most functions hand back the system's
 * result untouched; the rename on Windows has to build its result and errno itself.
 */
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <climits>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace dravix::media::detail {
namespace {

// One call moves at most this much: Windows' _read and _write take an unsigned int.
constexpr std::size_t largest_move = std::size_t{1} << 30;

#ifdef _WIN32
using Stat = struct _stat64;
FileKind kind_from(const Stat& info) {
    FileKind kind;
    kind.exists = true;
    kind.folder = (info.st_mode & _S_IFMT) == _S_IFDIR;
    kind.regular = (info.st_mode & _S_IFMT) == _S_IFREG;
    kind.size = static_cast<std::int64_t>(info.st_size);
    return kind;
}
#else
// Devices and pipes come out as existing but neither folder nor regular, so a caller should trust
// the size only when regular is set.
FileKind kind_from(const struct stat& info) {
    FileKind kind;
    kind.exists = true;
    kind.folder = S_ISDIR(info.st_mode);
    kind.regular = S_ISREG(info.st_mode);
    kind.size = static_cast<std::int64_t>(info.st_size);
    return kind;
}
#endif

} // namespace

#ifdef _WIN32

FileKind kind_of(const std::filesystem::path& path) {
    Stat info{};
    return ::_wstat64(path.c_str(), &info) == 0 ? kind_from(info) : FileKind{};
}

// On failure exists stays false and errno still holds the reason, which the caller must read
// before making another call.
FileKind kind_of(int fd) {
    Stat info{};
    return ::_fstat64(fd, &info) == 0 ? kind_from(info) : FileKind{};
}

// _O_BINARY stops the runtime from translating line ends and from taking Ctrl-Z as the end of the
// file; _O_NOINHERIT keeps the descriptor out of child processes.
int open_for_reading(const std::filesystem::path& path) {
    return ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

// Neither creates nor truncates: a missing file is an error, and old bytes beyond those written
// stay in place.
int open_for_writing(const std::filesystem::path& path) {
    return ::_wopen(path.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
}

// _O_EXCL joins the existence check and the creation in one step, so two processes cannot both
// create the same name.
int create_new_file(const std::filesystem::path& path) {
    return ::_wopen(
        path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

// May move fewer bytes than asked: a request for 3 GiB gets at most 1 GiB per call, so callers
// loop until done.
std::int64_t read_some(int fd, void* data, std::size_t size) {
    return ::_read(fd, data, static_cast<unsigned>(size < largest_move ? size : largest_move));
}

std::int64_t write_some(int fd, const void* data, std::size_t size) {
    return ::_write(fd, data, static_cast<unsigned>(size < largest_move ? size : largest_move));
}

std::int64_t seek_to(int fd, std::int64_t offset, int whence) {
    return ::_lseeki64(fd, offset, whence);
}

int flush_to_disk(int fd) {
    return ::_commit(fd);
}

int close_file(int fd) {
    return ::_close(fd);
}

int replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
        return 0;
    }
    // MoveFileExW reports through GetLastError and not errno, so the reason is translated here:
    // access denied becomes EACCES, anything else EIO.
    errno = ::GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return -1;
}

int remove_file(const std::filesystem::path& path) {
    return ::_wunlink(path.c_str());
}

int process_id() {
    return ::_getpid();
}

#else

// stat follows symbolic links, so the fields describe the target, and a link whose target is gone
// counts as not existing. Only the second call, lstat, looks at the name itself.
FileKind kind_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return {};
    }
    FileKind kind = kind_from(info);
    struct stat link_info {};
    kind.link = ::lstat(path.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode);
    return kind;
}

FileKind kind_of(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? kind_from(info) : FileKind{};
}

int open_for_reading(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

int open_for_writing(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
}

int create_new_file(const std::filesystem::path& path) {
    // 0666 lets the umask decide the permissions, as for any new file.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

std::int64_t read_some(int fd, void* data, std::size_t size) {
    return ::read(fd, data, size < largest_move ? size : largest_move);
}

// As with reading, a short count is not an error; the caller continues from where it stopped.
std::int64_t write_some(int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size < largest_move ? size : largest_move);
}

std::int64_t seek_to(int fd, std::int64_t offset, int whence) {
    return ::lseek(fd, static_cast<off_t>(offset), whence);
}

int flush_to_disk(int fd) {
    return ::fsync(fd);
}

int close_file(int fd) {
    return ::close(fd);
}

// rename works only within one file system, so `from` has to be on the same one as `to`.
int replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::rename(from.c_str(), to.c_str());
}

int remove_file(const std::filesystem::path& path) {
    return ::unlink(path.c_str());
}

int process_id() {
    return static_cast<int>(::getpid());
}

#endif

} // namespace dravix::media::detail
