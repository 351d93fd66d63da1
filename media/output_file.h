// OutputFile: how every writer of this library puts a file in place without ever leaving a partial
// file under the target's name.
//
// The bytes go to a new temporary file in the target's folder (".<name>.<random>.part"); commit()
// flushes it to disk, closes it and renames it over the target, so that a reader sees the old file or
// the complete new one. A failed write or close, or destruction before commit(), removes the
// temporary. A target that is a symbolic link to a regular file has that file replaced (the link
// stays); a target that is an existing device or pipe (/dev/stdout, /dev/full) is written in place,
// since there is nothing to replace; a folder is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace dravix::media::detail {

class OutputFile {
  public:
    // Creates the temporary (or opens the device). Throws Error naming the target.
    explicit OutputFile(const std::filesystem::path& target);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes all `size` bytes, or throws Error; the temporary is then removed.
    void write(const void* data, std::size_t size);

    // The same without exceptions, for C callbacks: false on failure, with the reason kept for
    // fail().
    bool try_write(const void* data, std::size_t size) noexcept;
    // Repositions the output as lseek does; -1 on failure (a pipe cannot seek). AVSEEK_SIZE-style
    // size queries go through size().
    std::int64_t try_seek(std::int64_t offset, int whence) noexcept;
    std::int64_t size() const noexcept;

    // The errno of the first failed try_write, 0 when none failed.
    int write_error() const noexcept { return write_errno_; }

    // Throws Error "<target>: <what> (<reason of the failed write>)", or without the reason when no
    // write failed, after removing the temporary.
    [[noreturn]] void fail(const std::string& what);

    // Completes the file: flush to disk, close, rename into place. Throws Error on failure, after
    // removing the temporary.
    void commit();

    // The target as given, for messages.
    const std::string& name() const { return name_; }

  private:
    void discard() noexcept;

    std::string name_;
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    bool in_place_ = false;
    int write_errno_ = 0;
    int listed_ = -1; // the temporary's slot in temporary_files.h's list
};

} // namespace dravix::media::detail
