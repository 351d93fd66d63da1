/*
 * Returns the version string fixed when the library was compiled, not its caller.
 */
#include <dravix/version.h>

namespace dravix {

const char* version() {
    return DRAVIX_VERSION_STRING;
}

} // namespace dravix
