/*
 * Writes text records to a file or standard output and counts the bytes that belong to whole
 * records. append() raises the count only once a full record is out; an error goes through fail(),
 * which can cut a regular file back to that count and then gives up the descriptor. fd_ at -1 is
 * the shared sign that writing is over: append() then throws, close() does nothing, and remove()
 * can still delete a file created here.
 */
#include "record_file.h"

#include <dravix/media/error.h>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace dravix::flow {
namespace {

#ifdef _WIN32
// Without O_BINARY, Windows would write a line feed as two bytes and complete_ would fall behind
// the file's length.
constexpr int open_flags = O_WRONLY | O_CREAT | O_TRUNC | O_BINARY;
int write_some(int fd, const char* data, std::size_t size) {
    // _write returns an int, so a call is capped at 1 GiB; the loop in append() sends the rest.
    return ::_write(fd, data, static_cast<unsigned>(size > 1u << 30 ? 1u << 30 : size));
}
int cut_back(int fd, std::int64_t size) {
    return ::_chsize_s(fd, size) == 0 ? 0 : -1;
}
int flush_to_disk(int fd) {
    return ::_commit(fd);
}
#else
constexpr int open_flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
ssize_t write_some(int fd, const char* data, std::size_t size) {
    return ::write(fd, data, size);
}
int cut_back(int fd, std::int64_t size) {
    return ::ftruncate(fd, static_cast<off_t>(size));
}
int flush_to_disk(int fd) {
    return ::fsync(fd);
}
#endif

} // namespace

RecordFile::RecordFile(const std::string& path) : name_(path == "-" ? "standard output" : path), path_(path) {
    if (path == "-") {
        fd_ = 1;
    } else {
        fd_ = ::open(path.c_str(), open_flags, 0666);
        if (fd_ < 0) {
            throw media::Error(path + ": cannot be created (" + std::strerror(errno) + ")");
        }
        owned_ = true;
    }
    struct stat info {};
    // If fstat fails, regular_ stays false and the output is neither cut back nor flushed.
    regular_ = ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
}

RecordFile::~RecordFile() {
    if (owned_ && fd_ >= 0) {
        ::close(fd_);
    }
}

void RecordFile::fail(const std::string& what, int error) {
    std::string message = name_ + ": " + what + " (" + std::strerror(error) + ")";
    if (regular_ && fd_ >= 0) {
        // A record cut short by the failure goes; the ones before it stay.
        if (cut_back(fd_, complete_) == 0) {
            message += "; it holds the complete records written before";
        }
    }
    if (owned_ && fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    if (error == EPIPE) {
        throw ReaderGone(message, name_);
    }
    throw media::Error(message);
}

void RecordFile::append(const std::string& text) {
    if (fd_ < 0) {
        throw media::Error(name_ + ": cannot be written after an earlier failure");
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const auto written = write_some(fd_, text.data() + done, text.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("cannot be written", errno);
        }
        // Zero bytes written sets no errno and would loop forever, so it counts as an I/O error.
        if (written == 0) {
            fail("cannot be written", EIO);
        }
        done += static_cast<std::size_t>(written);
    }
    // Reached only after the whole text: with 80 bytes complete and a third record failing after
    // 10, the file is cut from 90 to 80.
    complete_ += static_cast<std::int64_t>(text.size());
}

void RecordFile::remove() {
    if (!owned_) {
        return;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        // Closed before the removal because Windows does not delete a file that is open this way.
        fd_ = -1;
    }
    std::remove(path_.c_str());
}

void RecordFile::close() {
    if (fd_ < 0) {
        return;
    }
    // Only a file on a disk is flushed to it: a pipe or a terminal has nothing to flush (and Windows
    // refuses to).
    if (regular_ && flush_to_disk(fd_) != 0) {
        fail("cannot be flushed to disk", errno);
    }
    if (owned_) {
        const int closed = ::close(fd_);
        // Cleared before the check, so that the destructor cannot close the descriptor a second
        // time when this throws.
        fd_ = -1;
        if (closed != 0) {
            throw media::Error(name_ + ": cannot be completed (" + std::strerror(errno) + ")");
        }
    }
    fd_ = -1;
}

} // namespace dravix::flow
