#include "frame_output.h"

#include <dravix/media/error.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

namespace dravix::flow {

std::filesystem::path frame_file(const std::filesystem::path& folder,
                                 const char* prefix,
                                 std::int64_t index,
                                 const char* extension) {
    char name[64];
    std::snprintf(name, sizeof name, "%s-%06lld.%s", prefix, static_cast<long long>(index), extension);
    return folder / name;
}

void prepare_output_folder(const std::string& option, const std::filesystem::path& folder) {
    const std::string name = folder.string();
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(folder, error);
    if (std::filesystem::exists(status)) {
        if (!std::filesystem::is_directory(status)) {
            throw media::Error(option + " " + name + ": is not a folder");
        }
    } else if (!std::filesystem::create_directories(folder, error) && error) {
        throw media::Error(option + " " + name + ": the folder cannot be made (" + error.message() + ")");
    }
    // Permissions tell too little (a privileged process, a read-only mount): a try tells.
    const std::filesystem::path probe = folder / ".dravix-flow-probe";
    {
        errno = 0;
        std::ofstream file(probe, std::ios::binary | std::ios::trunc);
        if (!file) {
            const int reason = errno;
            throw media::Error(
                option + " " + name + ": no file can be made in this folder" +
                (reason != 0 ? " (" + std::string(std::strerror(reason)) + ")" : std::string()));
        }
    }
    std::filesystem::remove(probe, error);
}

} // namespace dravix::flow
