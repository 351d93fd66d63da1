// The image table: every image the engine holds, one row each, with its whole story. Allocation,
// release and counting, the bytes a frame writes, the sums the statistics keep and the served names
// are read off this table. A new image takes its enumerator and its row; the step that computes it
// writes it by its id in each pipeline (fast/row_stages.h, pipeline_reference.cpp).
//
// The sixteen served images, the component's result images, have a second table beside it,
// DRAVIX_SERVED_IMAGES below: the number of each one's IDravix property (its DISPID) and of its
// _IDravix raw method (the vtable slot). The members named after the images are written from that
// list: FlowEngine's accessors, the component's property and raw methods, the benchmarks' lists of
// images; the build checks the IDL against it (component/check_idl.py). Serving another image takes a
// row there, `served` in its image_table row and its two members in the IDL.
#pragma once

#include <dravix/modes.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace dravix {

enum class ElementType : std::uint8_t { u8, s16, f32 };

// The temporal filters with which an image exists.
enum class Filters : std::uint8_t { recursive = 1, batch = 2, both = 3 };

// Which frames write an image.
enum class Writes : std::uint8_t {
    every_frame,      // every frame that runs its step
    recursive_frames, // only frames of the recursive filter (the batch filter leaves it as allocated)
    ring_slot,        // one slot of the batch filter's five-frame ring: each frame writes two of them
    statistics,       // no frame: the scratch of a statistic
};

// The images, in the order of the table below, which is also the order of allocation.
enum class ImageId : std::uint8_t {
    horzflow,
    vertflow,
    squaredhorzflow,
    squaredvertflow,
    flowmagnitude,
    prevtimesmooth,
    framering0,
    framering1,
    framering2,
    framering3,
    framering4,
    gray16s,
    spacesmooth,
    timesmooth,
    horzderiv,
    vertderiv,
    timederiv,
    squaredtimederiv,
    squaredhorzderiv,
    squaredvertderiv,
    horzvertderiv,
    horztimederiv,
    verttimederiv,
    squaredgradient,
    scaledsquaredtimederiv,
    flowmagmargin,
    gradmask,
    timederivmask,
    validdatamask,
};

struct ImageInfo {
    ImageId id;
    std::string_view name; // served images: the name of the component's property and raw method
    ElementType element;
    Step step;       // the step whose frames write it; Step::none for a statistic's scratch
    Filters exists;  // with which temporal filters it is allocated
    Writes writes;   // which frames write it
    bool served;     // a result image of the component; otherwise internal to the engine
    bool summed;     // the statistics read it through moment sums, which the frames can accumulate
    ImageId squares; // the image it is the pixelwise square of (its sums square that image's rows);
                     // itself otherwise
};

// Columns: image, name, element type, step, exists with, written by, served, summed, square of.
// Row order is allocation order: each image starts a few cache lines further into its page than the
// one allocated before it, so that the rows a frame writes side by side do not share cache sets.
inline constexpr ImageInfo image_table[] = {
    // clang-format off
    {ImageId::horzflow,      "horzflow",      ElementType::f32, Step::flow_components, Filters::both, Writes::every_frame, true,  true,  ImageId::horzflow},
    {ImageId::vertflow,      "vertflow",      ElementType::f32, Step::flow_components, Filters::both, Writes::every_frame, true,  true,  ImageId::vertflow},
    {ImageId::squaredhorzflow, "squaredhorzflow", ElementType::f32, Step::none,        Filters::both, Writes::statistics,  false, true,  ImageId::horzflow},
    {ImageId::squaredvertflow, "squaredvertflow", ElementType::f32, Step::none,        Filters::both, Writes::statistics,  false, true,  ImageId::vertflow},
    {ImageId::flowmagnitude, "flowmagnitude", ElementType::f32, Step::flowmagnitude,   Filters::both, Writes::every_frame, true,  true,  ImageId::flowmagnitude},
    {ImageId::prevtimesmooth, "prevtimesmooth", ElementType::s16, Step::intake,       Filters::recursive, Writes::recursive_frames, false, false, ImageId::prevtimesmooth},
    {ImageId::framering0,    "framering0",    ElementType::s16, Step::intake,          Filters::batch, Writes::ring_slot,  false, false, ImageId::framering0},
    {ImageId::framering1,    "framering1",    ElementType::s16, Step::intake,          Filters::batch, Writes::ring_slot,  false, false, ImageId::framering1},
    {ImageId::framering2,    "framering2",    ElementType::s16, Step::intake,          Filters::batch, Writes::ring_slot,  false, false, ImageId::framering2},
    {ImageId::framering3,    "framering3",    ElementType::s16, Step::intake,          Filters::batch, Writes::ring_slot,  false, false, ImageId::framering3},
    {ImageId::framering4,    "framering4",    ElementType::s16, Step::intake,          Filters::batch, Writes::ring_slot,  false, false, ImageId::framering4},
    {ImageId::gray16s,       "gray16s",       ElementType::s16, Step::intake,          Filters::both, Writes::every_frame, false, false, ImageId::gray16s},
    {ImageId::spacesmooth,   "spacesmooth",   ElementType::s16, Step::intake,          Filters::both, Writes::every_frame, true,  false, ImageId::spacesmooth},
    {ImageId::timesmooth,    "timesmooth",    ElementType::s16, Step::intake,          Filters::both, Writes::recursive_frames, true, false, ImageId::timesmooth},
    {ImageId::horzderiv,     "horzderiv",     ElementType::s16, Step::intake,          Filters::both, Writes::every_frame, true,  false, ImageId::horzderiv},
    {ImageId::vertderiv,     "vertderiv",     ElementType::s16, Step::intake,          Filters::both, Writes::every_frame, true,  false, ImageId::vertderiv},
    {ImageId::timederiv,     "timederiv",     ElementType::s16, Step::intake,          Filters::both, Writes::every_frame, true,  false, ImageId::timederiv},
    {ImageId::squaredtimederiv, "squaredtimederiv", ElementType::s16, Step::squaredtimederiv, Filters::both, Writes::every_frame, true, true, ImageId::squaredtimederiv},
    {ImageId::squaredhorzderiv, "squaredhorzderiv", ElementType::s16, Step::cross_products,   Filters::both, Writes::every_frame, true, true, ImageId::squaredhorzderiv},
    {ImageId::squaredvertderiv, "squaredvertderiv", ElementType::s16, Step::cross_products,   Filters::both, Writes::every_frame, true, true, ImageId::squaredvertderiv},
    {ImageId::horzvertderiv, "horzvertderiv", ElementType::s16, Step::cross_products,  Filters::both, Writes::every_frame, true,  true,  ImageId::horzvertderiv},
    {ImageId::horztimederiv, "horztimederiv", ElementType::s16, Step::cross_products,  Filters::both, Writes::every_frame, true,  true,  ImageId::horztimederiv},
    {ImageId::verttimederiv, "verttimederiv", ElementType::s16, Step::cross_products,  Filters::both, Writes::every_frame, true,  true,  ImageId::verttimederiv},
    {ImageId::squaredgradient, "squaredgradient", ElementType::s16, Step::squaredgradient, Filters::both, Writes::every_frame, true, false, ImageId::squaredgradient},
    {ImageId::scaledsquaredtimederiv, "scaledsquaredtimederiv", ElementType::s16, Step::validation, Filters::both, Writes::every_frame, false, false, ImageId::scaledsquaredtimederiv},
    {ImageId::flowmagmargin, "flowmagmargin", ElementType::s16, Step::validation,      Filters::both, Writes::every_frame, false, false, ImageId::flowmagmargin},
    {ImageId::gradmask,      "gradmask",      ElementType::u8,  Step::validation,      Filters::both, Writes::every_frame, false, false, ImageId::gradmask},
    {ImageId::timederivmask, "timederivmask", ElementType::u8,  Step::validation,      Filters::both, Writes::every_frame, false, false, ImageId::timederivmask},
    {ImageId::validdatamask, "validdatamask", ElementType::u8,  Step::validation,      Filters::both, Writes::every_frame, true,  true,  ImageId::validdatamask},
    // clang-format on
};

// The served images on the component's wire, as the preprocessor sees them: the members named after
// them are written by expanding this list with a macro X(name, dispid, raw_slot). Columns: the image
// (its ImageId, the name of its IDravix property and of its raw method _get_<name>), the property's
// DISPID, the raw method's vtable slot in _IDravix. In the order of the IDL's IDravix properties;
// served_table is the same list for code, and the checks at the end of this file tie it to the
// `served` column of image_table.
// clang-format off
#define DRAVIX_SERVED_IMAGES(X)   \
    X(timederiv,        10, 11)   \
    X(spacesmooth,      11,  7)   \
    X(timesmooth,       12,  8)   \
    X(horzderiv,        13,  9)   \
    X(vertderiv,        14, 10)   \
    X(horzflow,         15,  5)   \
    X(vertflow,         16,  6)   \
    X(validdatamask,    17, 19)   \
    X(squaredtimederiv, 18, 17)   \
    X(squaredhorzderiv, 19, 15)   \
    X(squaredvertderiv, 20, 16)   \
    X(squaredgradient,  21, 18)   \
    X(flowmagnitude,    22,  4)   \
    X(horztimederiv,    33, 12)   \
    X(verttimederiv,    34, 13)   \
    X(horzvertderiv,    35, 14)
// clang-format on

struct ServedImageInfo {
    ImageId id;
    std::int32_t dispid;   // the DISPID of the component's IDravix property
    std::int32_t raw_slot; // the vtable slot of _IDravix::_get_<name>
};

#define DRAVIX_SERVED_ROW(name, dispid, raw_slot) {ImageId::name, dispid, raw_slot},
inline constexpr ServedImageInfo served_table[] = {DRAVIX_SERVED_IMAGES(DRAVIX_SERVED_ROW)};
#undef DRAVIX_SERVED_ROW

// _IDravix's first raw image method: slot 3 is _process_data, after IUnknown's three.
inline constexpr std::int32_t first_raw_image_slot = 4;

inline constexpr std::size_t image_count = std::size(image_table);

constexpr std::size_t index_of(ImageId id) {
    return static_cast<std::size_t>(id);
}
constexpr const ImageInfo& info_of(ImageId id) {
    return image_table[index_of(id)];
}

// The C++ type of an element type, and of an image's elements.
template <ElementType E>
struct element_of;
template <>
struct element_of<ElementType::u8> {
    using type = std::uint8_t;
};
template <>
struct element_of<ElementType::s16> {
    using type = std::int16_t;
};
template <>
struct element_of<ElementType::f32> {
    using type = float;
};
template <ImageId I>
using image_element_t = typename element_of<info_of(I).element>::type;

constexpr std::size_t element_size(ElementType element) {
    return element == ElementType::u8 ? 1 : element == ElementType::s16 ? 2 : 4;
}

constexpr bool exists_with(const ImageInfo& info, TemporalFilter filter) {
    const auto bit = filter == TemporalFilter::recursive ? Filters::recursive : Filters::batch;
    return (static_cast<std::uint8_t>(info.exists) & static_cast<std::uint8_t>(bit)) != 0;
}

// The served images in table order, and their number.
inline constexpr std::size_t served_image_count = [] {
    std::size_t n = 0;
    for (const ImageInfo& info : image_table) {
        n += info.served ? 1 : 0;
    }
    return n;
}();
inline constexpr std::array<ImageId, served_image_count> served_images = [] {
    std::array<ImageId, served_image_count> ids{};
    std::size_t n = 0;
    for (const ImageInfo& info : image_table) {
        if (info.served) {
            ids[n++] = info.id;
        }
    }
    return ids;
}();

// The served images in the raw interface's slot order (_get_flowmagnitude first).
inline constexpr std::array<ImageId, served_image_count> raw_method_order = [] {
    std::array<ImageId, served_image_count> ids{};
    for (const ServedImageInfo& row : served_table) {
        ids[static_cast<std::size_t>(row.raw_slot - first_raw_image_slot)] = row.id;
    }
    return ids;
}();

// The position of an image's row in served_table; std::size(served_table) for an image that is not
// served. (An index, not a pointer: GCC's sanitizer builds cannot compare addresses in constant
// expressions.)
constexpr std::size_t served_position(ImageId id) {
    std::size_t i = 0;
    while (i < std::size(served_table) && served_table[i].id != id) {
        ++i;
    }
    return i;
}

// The image of a name; empty when no row has it.
constexpr const ImageInfo* image_named(std::string_view name) {
    for (const ImageInfo& info : image_table) {
        if (info.name == name) {
            return &info;
        }
    }
    return nullptr;
}

namespace detail {
constexpr bool image_table_in_enum_order() {
    for (std::size_t i = 0; i < image_count; ++i) {
        if (index_of(image_table[i].id) != i) {
            return false;
        }
    }
    return true;
}
static_assert(image_table_in_enum_order(), "image_table rows must follow the order of ImageId");
static_assert(served_image_count == 16, "the component serves sixteen result images");
// served_table holds exactly the images image_table serves, each once, and the raw slots are the
// sixteen slots after _process_data, each once.
constexpr bool served_table_matches_image_table() {
    if (std::size(served_table) != served_image_count) {
        return false;
    }
    std::array<int, served_image_count> slots{};
    for (const ServedImageInfo& row : served_table) {
        const std::int32_t slot = row.raw_slot - first_raw_image_slot;
        if (!info_of(row.id).served || slot < 0 || slot >= static_cast<std::int32_t>(served_image_count)) {
            return false;
        }
        slots[static_cast<std::size_t>(slot)] += 1;
    }
    for (const ImageInfo& info : image_table) {
        if (info.served && served_position(info.id) == std::size(served_table)) {
            return false;
        }
    }
    for (const int n : slots) {
        if (n != 1) {
            return false;
        }
    }
    return true;
}
static_assert(served_table_matches_image_table(),
              "DRAVIX_SERVED_IMAGES must list every served image of image_table once, in distinct raw slots");
} // namespace detail

} // namespace dravix
