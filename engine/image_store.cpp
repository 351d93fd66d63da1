#include "image_store.h"

namespace dravix {

bool ImageStore::allocate(std::int32_t columns, std::int32_t lines, TemporalFilter filter) {
    release();
    // The pipeline writes the same row of every image at once; equal offsets in their pages would put
    // all those rows in the same cache sets.
    std::size_t k = 0;
    bool allocated = true;
    for_each([&](auto id, auto& owner) {
        if (allocated && exists_for(info_of(id), filter)) {
            allocated = owner.allocate(columns, lines, (k++ * 5 % 64) * 64);
        }
    });
    if (!allocated) {
        release();
    }
    refresh_blocks();
    return allocated;
}

void ImageStore::release() {
    for_each([](auto, auto& owner) { owner.release(); });
    refresh_blocks();
}

void ImageStore::refresh_blocks() {
    for_each([this](auto id, const auto& owner) {
        blocks_[index_of(id)] = {owner.width(), owner.height(), owner.data()};
    });
}

int ImageStore::count() const {
    int n = 0;
    for_each([&n](auto, const auto& owner) { n += owner.allocated() ? 1 : 0; });
    return n;
}

} // namespace dravix
