#include "output_places.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace dravix::flow {
namespace {

namespace fs = std::filesystem;

bool is_there(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// Two outputs on /dev/null, or on the terminal, lose nothing.
bool is_device(const fs::path& path) {
    std::error_code error;
    return fs::is_character_file(path, error);
}

struct Place {
    std::string role;  // "--csv x.csv", "the input a.pgm"
    fs::path given;    // for the file's identity (/dev/stdout resolves to no path when it is a pipe)
    fs::path resolved; // for a name that does not exist yet
    bool exists;
    bool folder; // an output folder: nothing else may lie inside it
};

Place place_of(const std::string& role, const std::string& name, bool folder) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::absolute(name, error), error);
    if (error) {
        resolved = fs::absolute(name, error).lexically_normal();
    }
    return {role, name, resolved, is_there(name), folder};
}

// By identity when both exist (device and inode; the volume and file index on Windows), else by
// the resolved path.
bool same(const Place& a, const Place& b) {
    if (a.exists && b.exists) {
        if (is_device(a.given) && is_device(b.given)) {
            return false;
        }
#ifdef _WIN32
        std::error_code error;
        return fs::equivalent(a.given, b.given, error);
#else
        // stat itself: fs::equivalent declines pipes (standard output in a pipeline).
        struct stat first {};
        struct stat second {};
        return ::stat(a.given.c_str(), &first) == 0 && ::stat(b.given.c_str(), &second) == 0 &&
               first.st_dev == second.st_dev && first.st_ino == second.st_ino;
#endif
    }
    return a.resolved == b.resolved;
}

// Whether `inner` lies somewhere under the folder `outer`.
bool inside(const Place& inner, const Place& outer) {
    for (fs::path up = inner.resolved.parent_path(); !up.empty(); up = up.parent_path()) {
        if (same(Place{"", up, up, is_there(up), true}, outer)) {
            return true;
        }
        if (up == up.root_path()) {
            break;
        }
    }
    return false;
}

} // namespace

void refuse_shared_places(const Options& options) {
    std::vector<Place> outputs;
    const auto add = [&outputs](const char* option, const std::string& name, bool folder) {
        if (name == "-") {
#ifndef _WIN32
            // Standard output is a file too: --csv - beside --jsonl /dev/stdout, or beside an output
            // that standard output is redirected to.
            if (is_there("/dev/stdout")) {
                outputs.push_back(place_of(std::string(option) + " -", "/dev/stdout", false));
            }
#endif
        } else if (!name.empty()) {
            outputs.push_back(place_of(std::string(option) + " " + name, name, folder));
        }
    };
    add("--csv", options.csv, false);
    add("--jsonl", options.jsonl, false);
    add("--video", options.video, false);
    add("--images", options.images, true);
    add("--flo", options.flo, true);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (std::size_t j = i + 1; j < outputs.size(); ++j) {
            const Place& a = outputs[i];
            const Place& b = outputs[j];
            // The picture and .flo folders may be one: their files' names differ.
            if (a.folder && b.folder) {
                continue;
            }
            if (same(a, b)) {
                throw UsageError(a.role + " and " + b.role + " are one file");
            }
            if (b.folder && inside(a, b)) {
                throw UsageError(a.role + " lies inside the folder of " + b.role);
            }
            if (a.folder && inside(b, a)) {
                throw UsageError(b.role + " lies inside the folder of " + a.role);
            }
        }
    }
    std::vector<std::string> inputs = options.inputs;
    if (!options.mask.empty()) {
        inputs.push_back(options.mask);
    }
    for (const std::string& input : inputs) {
        if (input == "-") {
            continue;
        }
        const Place in = place_of("the input " + input, input, false);
        for (const Place& out : outputs) {
            if (same(in, out)) {
                throw UsageError(out.role + " is the input " + input);
            }
            if (out.folder && inside(in, out)) {
                throw UsageError("the input " + input + " lies inside the folder of " + out.role);
            }
        }
    }
}

} // namespace dravix::flow
