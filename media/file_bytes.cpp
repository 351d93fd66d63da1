/*
 * Reads a whole file, or just its first bytes, into memory through a descriptor that closes itself
 * when reading ends or throws. Opening comes first and refuses missing files and folders, and it
 * also notes a size. That size serves for an early refusal and for the first chunk; the limit
 * itself is enforced on the bytes that really arrive.
 */
#include "file_bytes.h"

#include "dravix/media/error.h"
#include "file_io.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace dravix::media::detail {
namespace {

// An open descriptor that closes itself.
class InputFd {
  public:
    explicit InputFd(const std::filesystem::path& path) : name_(path.string()) {
        fd_ = open_for_reading(path);
        if (fd_ < 0) {
            if (errno == ENOENT) {
                throw Error(name_ + ": does not exist");
            }
            throw Error(name_ + ": cannot be opened (" + std::strerror(errno) + ")");
        }
        const FileKind kind = kind_of(fd_);
        if (!kind.exists) {
            // errno is saved first because closing may change it. The descriptor must be closed by
            // hand here and below, since a destructor does not run when its constructor throws.
            const int error = errno;
            close_file(fd_);
            throw Error(name_ + ": cannot be examined (" + std::strerror(error) + ")");
        }
        if (kind.folder) {
            close_file(fd_);
            throw Error(name_ + ": is a folder, not a file");
        }
        // Pipes and devices get 0, which passes the early limit check and leaves the limit to the
        // reading loop.
        size_hint_ = kind.regular ? static_cast<std::uint64_t>(kind.size) : 0;
    }
    ~InputFd() { close_file(fd_); }
    InputFd(const InputFd&) = delete;
    InputFd& operator=(const InputFd&) = delete;

    // Reads up to `size` bytes, fewer only at the end of the file.
    std::size_t read(std::uint8_t* data, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            const std::int64_t got = read_some(fd_, data + done, size - done);
            if (got < 0) {
                // A signal interrupted the call before it moved any data, so the same read is
                // tried again.
                if (errno == EINTR) {
                    continue;
                }
                throw Error(name_ + ": cannot be read (" + std::strerror(errno) + ")");
            }
            if (got == 0) {
                break;
            }
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

    std::uint64_t size_hint() const { return size_hint_; }
    const std::string& name() const { return name_; }

  private:
    std::string name_;
    int fd_ = -1;
    std::uint64_t size_hint_ = 0;
};

std::string too_large(const std::string& name, std::uint64_t limit) {
    // The shift divides by 1048576 and rounds down: a limit of 1 << 30 reads as 1024 MiB.
    return name + ": is larger than " + std::to_string(limit >> 20) + " MiB, the most this reader takes";
}

} // namespace

std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path, std::uint64_t limit) {
    InputFd file(path);
    if (file.size_hint() > limit) {
        throw Error(too_large(file.name(), limit));
    }
    std::vector<std::uint8_t> bytes;
    // The size from fstat is a hint only: the file may change while it is read, and devices and pipes
    // have none, so read in chunks up to one byte beyond the limit.
    std::size_t chunk = static_cast<std::size_t>(file.size_hint()) + 1;
    // The floor keeps a file with no size hint from being read a byte at a time.
    if (chunk < 65536) {
        chunk = 65536;
    }
    for (;;) {
        const std::size_t old_size = bytes.size();
        std::size_t want = chunk;
        // With a limit of 100 and nothing read yet, this asks for at most 101 bytes; getting the
        // 101st proves the file too large. The check below keeps old_size within the limit, so
        // want is at least 1.
        if (old_size + want > limit + 1) {
            want = static_cast<std::size_t>(limit + 1 - old_size);
        }
        bytes.resize(old_size + want);
        const std::size_t got = file.read(bytes.data() + old_size, want);
        bytes.resize(old_size + got);
        if (bytes.size() > limit) {
            throw Error(too_large(file.name(), limit));
        }
        // A short read means the end of the file. A steady file of 100000 bytes is asked for
        // 100001, so it finishes in one round.
        if (got < want) {
            return bytes;
        }
    }
}

std::vector<std::uint8_t> read_file_start(const std::filesystem::path& path, std::size_t count) {
    InputFd file(path);
    std::vector<std::uint8_t> bytes(count);
    bytes.resize(file.read(bytes.data(), count));
    return bytes;
}

} // namespace dravix::media::detail
