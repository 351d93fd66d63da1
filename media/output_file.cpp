/*
 * Writes through a temporary that takes the target's name only at commit, or straight into a
 * device or pipe. Two members carry the state between calls: an open fd_ means writing can go on,
 * a non-empty temporary_ means a file remains to be removed. A successful commit() clears both, so
 * the destructor then finds nothing to do.
 */
#include "output_file.h"

#include "dravix/media/error.h"
#include "file_io.h"
#include "temporary_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

namespace dravix::media::detail {
namespace {

// Copied at once, as strerror may reuse its buffer on the next call.
std::string reason(int error) {
    return std::strerror(error);
}

// The folder a temporary for `target` goes to: the target's own, or "." for a bare file name.
std::filesystem::path folder_of(const std::filesystem::path& target) {
    const std::filesystem::path parent = target.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

std::string random_tag() {
    static thread_local std::mt19937_64 generator{std::random_device{}() ^
                                                  static_cast<std::uint64_t>(process_id())};
    // Sixteen hex digits for 64 bits, plus the closing zero.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
    return text;
}

} // namespace

OutputFile::OutputFile(const std::filesystem::path& target) : name_(target.string()), target_(target) {
    if (target.empty()) {
        throw Error("cannot write a file with an empty name");
    }
    const FileKind kind = kind_of(target);
    if (kind.exists) {
        if (kind.folder) {
            throw Error(name_ + ": is a folder, not a file");
        }
        if (!kind.regular) {
            in_place_ = true;
            fd_ = open_for_writing(target);
            if (fd_ < 0) {
                throw Error(name_ + ": cannot be opened for writing (" + reason(errno) + ")");
            }
            return;
        }
        // A link to a regular file: replace the file it points to and keep the link.
        if (kind.link) {
            // When the link cannot be resolved the path comes back empty and target_ stays as
            // given.
            std::error_code ignored;
            const std::filesystem::path resolved = std::filesystem::canonical(target, ignored);
            if (!resolved.empty()) {
                target_ = resolved;
            }
        }
    }
    const std::filesystem::path folder = folder_of(target_);
    const std::string base = target_.filename().string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = folder / ("." + base + "." + random_tag() + ".part");
        fd_ = create_new_file(temporary_);
        if (fd_ >= 0) {
            // Listed only once created, so a name clash never puts someone else's file on the
            // list.
            listed_ = list_temporary(temporary_.string());
            return;
        }
        // Only a name clash is worth another tag; other errors end the loop.
        if (errno != EEXIST) {
            // Saved first, since clearing the path and building the message may change errno.
            const int error = errno;
            temporary_.clear();
            throw Error(name_ + ": cannot create a file in the folder '" + folder.string() + "' (" +
                        reason(error) + ")");
        }
    }
    temporary_.clear();
    throw Error(name_ + ": cannot find a free temporary name in '" + folder.string() + "'");
}

OutputFile::~OutputFile() {
    discard();
}

// Can be called repeatedly, as each part resets its own state. The file is closed before removal
// because Windows may refuse to delete an open one.
void OutputFile::discard() noexcept {
    if (fd_ >= 0) {
        close_file(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        // listed_ is already -1 here when commit() unlisted the file and the rename then failed.
        unlist_temporary(listed_);
        listed_ = -1;
        remove_file(temporary_);
        temporary_.clear();
    }
}

bool OutputFile::try_write(const void* data, std::size_t size) noexcept {
    if (fd_ < 0) {
        write_errno_ = write_errno_ != 0 ? write_errno_ : EBADF;
        return false;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    // One call may take only part of the data: if 4096 of 10000 bytes go out, the next round
    // offers the remaining 5904.
    while (size > 0) {
        const std::int64_t written = write_some(fd_, bytes, size);
        if (written < 0) {
            // A signal arrived before anything was written, so the same bytes are tried again.
            if (errno == EINTR) {
                continue;
            }
            write_errno_ = errno;
            return false;
        }
        if (written == 0) {
            // Never seen on a disk file, but a write that makes no progress must not loop forever.
            write_errno_ = EIO;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void OutputFile::write(const void* data, std::size_t size) {
    if (!try_write(data, size)) {
        fail("cannot be written");
    }
}

std::int64_t OutputFile::try_seek(std::int64_t offset, int whence) noexcept {
    if (fd_ < 0) {
        return -1;
    }
    const std::int64_t position = seek_to(fd_, offset, whence);
    return position < 0 ? -1 : position;
}

// Asks the descriptor, not the target's name, which may still belong to the old file. A device or
// pipe gives -1.
std::int64_t OutputFile::size() const noexcept {
    const FileKind kind = fd_ < 0 ? FileKind{} : kind_of(fd_);
    return kind.regular ? kind.size : -1;
}

void OutputFile::fail(const std::string& what) {
    // The reason comes from write_errno_ because closing and removing in discard() may change
    // errno.
    const int error = write_errno_;
    discard();
    if (error != 0) {
        throw Error(name_ + ": " + what + " (" + reason(error) + ")");
    }
    throw Error(name_ + ": " + what);
}

void OutputFile::commit() {
    // A second commit() also ends here, since the first closed the descriptor.
    if (fd_ < 0) {
        fail("cannot be completed after an earlier failure");
    }
    // Without the flush, a crash could leave the new name on incomplete data.
    if (!in_place_ && flush_to_disk(fd_) != 0) {
        write_errno_ = errno;
        fail("cannot be flushed to disk");
    }
    const int closed = close_file(fd_);
    // Cleared even when closing failed, so discard() cannot close a number that may since belong
    // to another file.
    fd_ = -1;
    if (closed != 0) {
        write_errno_ = errno;
        fail("cannot be completed");
    }
    if (in_place_) {
        return;
    }
    // Off the list first: a handler running now must not remove the complete file once renamed.
    unlist_temporary(listed_);
    listed_ = -1;
    if (replace_file(temporary_, target_) != 0) {
        write_errno_ = errno;
        fail("cannot be put in place");
    }
    // The temporary name is gone; an empty path leaves discard() nothing to remove.
    temporary_.clear();
}

} // namespace dravix::media::detail
