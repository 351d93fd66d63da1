// "Nothing half-written is left looking whole", for every file writer of the library: a finished file
// replaces the old one in one step; an unwritable folder, a full device and a write cut short by the
// file-size limit each end in an Error naming the cause, with no temporary left and any older file of
// that name unchanged.
#include "dravix/media/bmp_writer.h"
#include "dravix/media/flo_file.h"
#include "dravix/media/png_writer.h"
#include "dravix/media/video_writer.h"
#include "media_testing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace dravix::media {
namespace {

using testing::error_of;
using testing::ScratchDir;

// Incompressible bytes, so that every file below is tens of kilobytes long.
std::vector<std::uint8_t> noise(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(count);
    for (std::uint8_t& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

struct Writer {
    const char* name;
    const char* extension;
    std::function<void(const std::filesystem::path&)> write;
};

// Every writer of the library, each writing a file of at least 64 KiB.
const std::vector<Writer>& writers() {
    static const std::vector<Writer> all = {
        {"write_png",
         ".png",
         [](const auto& path) {
             const auto rgb = noise(192 * 128 * 3, 1);
             write_png(path, 192, 128, 3, rgb.data(), 192 * 3);
         }},
        {"write_scaled_gray_png",
         ".png",
         [](const auto& path) {
             const auto bytes = noise(320 * 256, 2);
             std::vector<float> values(bytes.begin(), bytes.end());
             write_scaled_gray_png(path, 320, 256, values.data(), 255.0f);
         }},
        {"write_bmp",
         ".bmp",
         [](const auto& path) {
             const auto rgb = noise(150 * 150 * 3, 4);
             write_bmp(path, 150, 150, 3, rgb.data(), 150 * 3);
         }},
        {"write_scaled_gray_bmp",
         ".bmp",
         [](const auto& path) {
             const auto bytes = noise(300 * 250, 5);
             std::vector<float> values(bytes.begin(), bytes.end());
             write_scaled_gray_bmp(path, 300, 250, values.data(), 255.0f);
         }},
        {"write_flo",
         ".flo",
         [](const auto& path) {
             const auto bytes = noise(96 * 96 * 2, 3);
             std::vector<float> u(bytes.begin(), bytes.begin() + 96 * 96);
             std::vector<float> v(bytes.begin() + 96 * 96, bytes.end());
             write_flo(path, 96, 96, u.data(), v.data());
         }},
        {"VideoWriter",
         ".mkv",
         [](const auto& path) {
             VideoWriter writer(path, 96, 96, 25.0);
             for (unsigned i = 0; i < 8; ++i) {
                 const auto rgb = noise(96 * 96 * 3, 10 + i);
                 writer.write_rgb(rgb.data(), 96 * 3);
             }
             writer.finish();
         }},
    };
    return all;
}

std::string text_of(const std::filesystem::path& path) {
    const auto bytes = testing::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(OutputFile, AFinishedFileReplacesTheOldOneAndLeavesNoTemporary) {
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        ScratchDir dir;
        const auto path = dir / (std::string("out") + w.extension);
        testing::write_file(path, std::string("old"));
        w.write(path);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{path.filename().string()});
        EXPECT_GE(std::filesystem::file_size(path), 1000u);
        // A new file's permissions, as any program's: 0666 less the umask.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
    }
}

TEST(OutputFile, ALinkKeepsPointingAtTheReplacedFile) {
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        ScratchDir dir;
        std::filesystem::create_directory(dir / "real");
        const auto real = dir / "real" / (std::string("file") + w.extension);
        const auto link = dir / (std::string("link") + w.extension);
        testing::write_file(real, std::string("old"));
        std::filesystem::create_symlink(real, link);
        w.write(link);
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_GE(std::filesystem::file_size(real), 1000u);
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{link.filename().string(), "real"}));
        std::vector<std::string> in_real;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "real")) {
            in_real.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(in_real, std::vector<std::string>{real.filename().string()});
    }
}

TEST(OutputFile, RefusesAFolderAndAMissingFolder) {
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        ScratchDir dir;
        const auto folder = dir / (std::string("folder") + w.extension);
        std::filesystem::create_directory(folder);
        EXPECT_EQ(error_of([&] { w.write(folder); }), folder.string() + ": is a folder, not a file");
        const auto lost = dir / "missing" / (std::string("out") + w.extension);
        EXPECT_EQ(error_of([&] { w.write(lost); }),
                  lost.string() + ": cannot create a file in the folder '" + (dir / "missing").string() +
                      "' (No such file or directory)");
    }
}

// Takes away, for this thread, the privilege to ignore file permissions (root has it), and gives it
// back at the end.
class WithoutPermissionOverride {
  public:
    WithoutPermissionOverride() {
        if (::syscall(SYS_capget, &header_, saved_) != 0) {
            return;
        }
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, saved_, sizeof reduced);
        reduced[0].effective &=
            ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutPermissionOverride() {
        if (dropped_) {
            ::syscall(SYS_capset, &header_, saved_);
        }
    }
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

  private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

TEST(OutputFile, AnUnwritableFolderIsRefusedWithItsReason) {
    ScratchDir dir;
    const auto folder = dir / "read-only";
    std::filesystem::create_directory(folder);
    testing::write_file(folder / "kept.png", std::string("old"));
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    WithoutPermissionOverride unprivileged;
    // access() would judge by the real user; only a try tells what this thread may do.
    const auto probe = folder / "probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
        GTEST_SKIP()
            << "this process may write into a read-only folder (it has privileges that cannot be dropped)";
    }
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        const auto path = folder / (std::string("kept") + w.extension);
        EXPECT_EQ(error_of([&] { w.write(path); }),
                  path.string() + ": cannot create a file in the folder '" + folder.string() +
                      "' (Permission denied)");
    }
    EXPECT_EQ(text_of(folder / "kept.png"), "old");
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

TEST(OutputFile, AFullDeviceIsReported) {
    struct stat info {};
    if (::stat("/dev/full", &info) != 0 || !S_ISCHR(info.st_mode)) {
        GTEST_SKIP() << "this system has no /dev/full device";
    }
    // Through a link whose name has each writer's extension, the device is written in place.
    ScratchDir dir;
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        const auto link = dir / (std::string("full") + w.extension);
        std::filesystem::remove(link);
        std::filesystem::create_symlink("/dev/full", link);
        const std::string message = error_of([&] { w.write(link); });
        EXPECT_EQ(message.rfind(link.string() + ": ", 0), 0u) << message;
        EXPECT_NE(message.find("(No space left on device)"), std::string::npos) << message;
    }
}

// Lowers the limit on the size of the files this process writes, so that a write past it fails
// (with EFBIG) as it would on a full disk; restores the limit at the end.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ok_ = ::getrlimit(RLIMIT_FSIZE, &saved_) == 0 &&
              (saved_.rlim_max == RLIM_INFINITY || saved_.rlim_max > bytes);
        if (!ok_) {
            return;
        }
        // Without this, the write past the limit would kill the process with SIGXFSZ.
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return ok_; }

  private:
    rlimit saved_{};
    void (*previous_handler_)(int) = SIG_DFL;
    bool ok_ = false;
};

TEST(OutputFile, AWriteCutShortLeavesTheOldFileAndNoTemporary) {
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        ScratchDir dir;
        const auto path = dir / (std::string("out") + w.extension);
        testing::write_file(path, std::string("old"));
        std::string message;
        {
            FileSizeLimit limit(16 * 1024);
            if (!limit.ok()) {
                GTEST_SKIP() << "the file-size limit cannot be lowered here";
            }
            message = error_of([&] { w.write(path); });
        }
        EXPECT_EQ(message.rfind(path.string() + ": ", 0), 0u) << message;
        EXPECT_NE(message.find("(File too large)"), std::string::npos) << message;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{path.filename().string()});
        EXPECT_EQ(text_of(path), "old");
    }
}

} // namespace
} // namespace dravix::media
