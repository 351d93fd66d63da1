// The engine's images, one owner per row of the image table (dravix/images.h), allocated together by
// configure and released together by release_buffers.
#pragma once

#include "image.h"

#include <dravix/images.h>
#include <dravix/modes.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

namespace dravix {

namespace detail {
template <class Sequence>
struct ImageOwners;
template <std::size_t... I>
struct ImageOwners<std::index_sequence<I...>> {
    using type = std::tuple<Image<image_element_t<static_cast<ImageId>(I)>>...>;
};
} // namespace detail

// Whether `info` is allocated with `filter`: an image of both filters always, a filter's own images
// only with that filter (a value of neither, which only the test peer configures, gets the shared ones).
constexpr bool exists_for(const ImageInfo& info, TemporalFilter filter) {
    return ((filter == TemporalFilter::recursive || filter == TemporalFilter::batch) &&
            exists_with(info, filter)) ||
           info.exists == Filters::both;
}

// Bytes per pixel that one frame of the step set `steps` writes with `filter`, summed over the images
// the table says its frames write: each batch frame writes two of the five ring slots.
constexpr std::int64_t bytes_written_per_pixel(std::int32_t steps, TemporalFilter filter) {
    std::int64_t bytes = 0;
    std::int64_t ring_bytes = 0;
    for (const ImageInfo& info : image_table) {
        if (!exists_with(info, filter) || !runs(steps, info.step)) {
            continue;
        }
        const auto size = static_cast<std::int64_t>(element_size(info.element));
        switch (info.writes) {
        case Writes::every_frame:
            bytes += size;
            break;
        case Writes::recursive_frames:
            bytes += filter == TemporalFilter::recursive ? size : 0;
            break;
        case Writes::ring_slot:
            ring_bytes += size;
            break;
        case Writes::statistics:
            break;
        }
    }
    return bytes + ring_bytes * 2 / 5;
}

class ImageStore {
  public:
    // Allocates every image that exists with `filter` (exists_for), in table order, each
    // starting five cache lines further into its page than the one before (modulo the page). Returns false,
    // holding nothing, when one of them cannot be allocated.
    bool allocate(std::int32_t columns, std::int32_t lines, TemporalFilter filter);
    void release();
    // How many images exist.
    int count() const;

    template <ImageId I>
    Image<image_element_t<I>>& image() {
        return std::get<index_of(I)>(owners_);
    }
    template <ImageId I>
    const Image<image_element_t<I>>& image() const {
        return std::get<index_of(I)>(owners_);
    }
    template <ImageId I>
    ImageView<image_element_t<I>> view() {
        return image<I>().view();
    }
    template <ImageId I>
    ImageView<const image_element_t<I>> view() const {
        return image<I>().view();
    }
    ImageBlock block(ImageId id) const { return blocks_[index_of(id)]; }
    // Whether `view` is image `id` of this store, whole.
    template <typename T>
    bool holds(ImageView<const T> view, ImageId id) const {
        const ImageBlock b = block(id);
        return view.data != nullptr && view.data == b.data && view.width == b.width &&
               view.height == b.height && element_size(info_of(id).element) == sizeof(T);
    }

    // Calls f(std::integral_constant<ImageId, I>{}, owner) for every image, in table order.
    template <class F>
    void for_each(F&& f) {
        for_each_in(owners_, f, std::make_index_sequence<image_count>{});
    }
    template <class F>
    void for_each(F&& f) const {
        for_each_in(owners_, f, std::make_index_sequence<image_count>{});
    }

  private:
    template <class Owners, class F, std::size_t... I>
    static void for_each_in(Owners& owners, F& f, std::index_sequence<I...>) {
        (f(std::integral_constant<ImageId, static_cast<ImageId>(I)>{}, std::get<I>(owners)), ...);
    }

    // The blocks of the owners, kept beside them so that finding one costs an index.
    void refresh_blocks();

    typename detail::ImageOwners<std::make_index_sequence<image_count>>::type owners_;
    std::array<ImageBlock, image_count> blocks_{};
};

} // namespace dravix
