// A file of records (CSV rows, JSON lines) written as the frames go, so that a reader can follow it
// and an interrupted run keeps what it measured. Each record goes out whole with one write; when a
// write fails (a full disk), the file is cut back to the records before it, so that what is left is
// complete records only.
#pragma once

#include <dravix/media/error.h>

#include <cstdint>
#include <string>
#include <utility>

namespace dravix::flow {

// A write refused because the reader of a pipe went away (EPIPE: `| head`): not the run's failure,
// the other outputs are completed.
class ReaderGone : public media::Error {
  public:
    ReaderGone(const std::string& message, std::string file)
        : media::Error(message), file_(std::move(file)) {}
    // The file's name as messages give it ("standard output").
    const std::string& file() const { return file_; }

  private:
    std::string file_;
};

class RecordFile {
  public:
    // Creates (or empties) the file, or takes standard output for "-". Throws media::Error.
    explicit RecordFile(const std::string& path);
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Writes one record (or the header). Throws media::Error naming the file and the reason.
    void append(const std::string& text);

    // Flushes to disk and closes. Throws media::Error.
    void close();

    // Closes and removes the file (standard output is left alone).
    void remove();

    const std::string& name() const { return name_; }

  private:
    [[noreturn]] void fail(const std::string& what, int error);

    std::string name_;
    std::string path_;
    int fd_ = -1;
    bool owned_ = false;        // ours to close (not standard output)
    bool regular_ = false;      // a regular file, which can be cut back
    std::int64_t complete_ = 0; // bytes of whole records written
};

} // namespace dravix::flow
