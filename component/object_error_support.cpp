// ISupportErrorInfo: which interfaces leave a message in the thread's error object on failure.
#include "dravix_object.h"

namespace dravix {

HRESULT DravixObject::InterfaceSupportsErrorInfo(REFIID iid) {
    // _IDravix records one message too, but only IDravix promises it.
    return IsEqualIID(iid, IID_IDravix) ? S_OK : S_FALSE;
}

} // namespace dravix
