/*
 * Names the numbered files of an output folder, and makes such a folder ready before anything is
 * written to it. prepare_output_folder creates what is missing, proves with a probe file that
 * files can be made there, and returns the outermost folder it created, or an empty path when the
 * folder stood already. The caller keeps that path and hands it to discard_output_folder to take
 * the new folders back.
 */
#include "frame_output.h"

#include <dravix/media/error.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace dravix::flow {

std::filesystem::path frame_file(const std::filesystem::path& folder,
                                 const char* prefix,
                                 std::int64_t index,
                                 const char* extension) {
    // Six digits at least, so that names sort in frame order: prefix flow, index 42 and extension
    // png give flow-000042.png.
    char name[64];
    std::snprintf(name, sizeof name, "%s-%06lld.%s", prefix, static_cast<long long>(index), extension);
    return folder / name;
}

std::filesystem::path prepare_output_folder(const std::string& option, const std::filesystem::path& folder) {
    const std::string name = folder.string();
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(folder, error);
    std::filesystem::path made;
    if (std::filesystem::exists(status)) {
        if (!std::filesystem::is_directory(status)) {
            throw media::Error(option + " " + name + ": is not a folder");
        }
    } else {
        // The outermost missing folder, which discard_output_folder may remove again.
        made = folder;
        // With /a present and /a/b/c asked for, /a/b is missing and becomes made, then /a exists
        // and ends the walk. An empty parent ends a relative path, a path that is its own parent
        // ends at the root.
        for (std::filesystem::path up = folder.parent_path();
             !up.empty() && !std::filesystem::exists(up, error) && up != up.parent_path();
             up = up.parent_path()) {
            made = up;
        }
        // False without an error means the folder has appeared since the check, which is fine.
        if (!std::filesystem::create_directories(folder, error) && error) {
            throw media::Error(option + " " + name + ": the folder cannot be made (" + error.message() + ")");
        }
    }
    // Permissions tell too little (a privileged process, a read-only mount): a try tells.
    // A name of its own, so that two runs into one folder cannot meet.
    const std::filesystem::path probe =
        folder / (".dravix-flow-probe-" + std::to_string(std::random_device{}()) + "-" +
                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    {
        // The stream need not set errno, so a stale value must not pass for the reason.
        errno = 0;
        std::ofstream file(probe, std::ios::binary | std::ios::trunc);
        if (!file) {
            // Kept before the clean-up, whose own calls may change errno.
            const int reason = errno;
            discard_output_folder(made);
            throw media::Error(
                option + " " + name + ": no file can be made in this folder" +
                (reason != 0 ? " (" + std::string(std::strerror(reason)) + ")" : std::string()));
        }
    }
    std::filesystem::remove(probe, error);
    return made;
}

void discard_output_folder(const std::filesystem::path& made) {
    if (made.empty()) {
        return;
    }
    std::error_code error;
    // Only empty folders go: anything else in them is kept.
    for (auto it = std::filesystem::recursive_directory_iterator(made, error);
         !error && it != std::filesystem::recursive_directory_iterator();
         it.increment(error)) {
        if (!it->is_directory(error)) {
            return;
        }
    }
    std::filesystem::remove_all(made, error);
}

} // namespace dravix::flow
