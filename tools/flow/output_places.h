// No output may be an input or another output, nor lie in another output's folder: checked on the
// command line, before anything is read or written, so that no user's file is lost to a slip. The
// two folders (--images, --flo) may be one, since the names of their files differ.
#pragma once

#include "options.h"

namespace dravix::flow {

// Throws UsageError naming both places. Files that exist are compared by identity (device and inode:
// a link or another spelling of the name is the same file), names that do not by their resolved path.
void refuse_shared_places(const Options& options);

} // namespace dravix::flow
