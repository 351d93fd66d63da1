// seqrun: runs one pair of frames through the Dravix component and shows two of the results.
//
// Both frames come from image1.bmp in the current directory. The component is created through COM and
// called through its vtables only; its flow magnitude and horizontal derivative are lent out as
// pointers, converted to display bytes and shown in two windows until a key is pressed. Every failure
// prints one fixed line and ends the program with -1; on success the console shows exactly four lines.
// The interfaces and the COM initialization are owned (com_ptr.h, com_initialization.h), so that every
// way out gives them back, failures included.
//
// Bitmaps whose width is not a multiple of 4 are padded on the right (frame_padding.h); the component
// is sized from the padded width and the windows show the bitmap's own columns.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include "Dravix.h"

#include "borrowed_view.h"
#include "com_initialization.h"
#include "com_ptr.h"
#include "display_image.h"
#include "frame_padding.h"
#include "image_window.h"
#include "key_wait.h"
#include "normalise.h"

#include <dravix/media/bitmap_reader.h>
#include <dravix/media/gray_image.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <type_traits>

namespace {

using namespace dravix::driver;
using dravix::media::GrayImage;
using dravix::media::read_bitmap_file;

constexpr char image_file[] = "image1.bmp";

// Thresholds written before the engine is created.
constexpr float min_valid_grad = 3.0f;
constexpr float min_valid_time_deriv = 1.0f;
constexpr float min_valid_flow_mag = 0.01f;
static_assert(std::bit_cast<std::uint32_t>(min_valid_flow_mag) == 0x3C23D70A);
// The raw interface lends 16-bit images as short*, which the views take as int16_t.
static_assert(std::is_same_v<short, std::int16_t>);

// Side by side from the top-left corner of the screen: a bare X server places nothing by itself.
constexpr int first_window_x = 0;
constexpr int first_window_y = 0;
constexpr int window_gap = 8;

// Each message is flushed at once, so that a pipe or a file sees it when it happens.
void say(const char* message) {
    std::printf("%s", message);
    std::fflush(stdout);
}

int fail(const char* message) {
    say(message);
    return -1;
}

bool read_frame(GrayImage& frame) {
    return read_bitmap_file(image_file, frame);
}

} // namespace

int main() {
    // Declared first, so that every interface below is released before COM is uninitialized.
    ComInitialization com(COINIT_MULTITHREADED);
    if (!com.succeeded()) {
        return fail("Unable to Initialize COM\n");
    }

    ComPtr<IDravix> dravix;
    if (FAILED(CoCreateInstance(
            CLSID_CoDravix, nullptr, CLSCTX_INPROC_SERVER, IID_IDravix, dravix.put_void()))) {
        return fail("Unable to Create Object\n");
    }

    // Objects are declared in the order they are built, so that leaving main releases them in
    // the reverse order: windows, display images, views, the raw interface, frames, the component.
    GrayImage first_frame;
    GrayImage second_frame;
    say("Reading image sequence ...\n");
    if (!read_frame(first_frame)) {
        return fail("Could not open image\n");
    }
    if (!read_frame(second_frame) || second_frame.width() != first_frame.width() ||
        second_frame.height() != first_frame.height()) {
        return fail("Could not open image\n");
    }

    // The component takes whole 32-bit words per row; the windows show the bitmap's own columns.
    const std::int32_t bitmap_columns = first_frame.width();
    if (!pad_to_whole_words(first_frame) || !pad_to_whole_words(second_frame)) {
        return fail("Could not open image\n");
    }
    const std::int32_t lines = first_frame.height();
    const std::int32_t columns = first_frame.width();

    // The results of the writes are not examined; the size is checked by reading it back.
    dravix->put_lines(lines);
    dravix->put_columns(columns);
    BSTR mode = SysAllocString(L"all");
    dravix->put_computation_mode(mode);
    SysFreeString(mode);
    mode = SysAllocString(L"recursive");
    dravix->put_timederivative_mode(mode);
    SysFreeString(mode);
    dravix->put_minvalidgrad(min_valid_grad);
    dravix->put_minvalidtimederiv(min_valid_time_deriv);
    dravix->put_minvalidflowmag(min_valid_flow_mag);

    // The frames and the result views have the padded frame size: a component that kept another size
    // would read past the frames or lend images of another extent.
    LONG lines_taken = 0;
    LONG columns_taken = 0;
    if (FAILED(dravix->get_lines(&lines_taken)) || FAILED(dravix->get_columns(&columns_taken)) ||
        lines_taken != lines || columns_taken != columns) {
        return fail("The component did not take the frame size of the image\n");
    }

    if (FAILED(dravix->create_dravix())) {
        return fail("Unable to Allocate Internal Object Resources\n");
    }

    ComPtr<_IDravix> raw;
    if (FAILED(dravix->QueryInterface(IID__IDravix, raw.put_void()))) {
        return fail("Unable to access direct interface\n");
    }

    if (FAILED(raw->_process_data(first_frame.data()))) {
        return fail("Processing data function failed\n");
    }
    if (FAILED(raw->_process_data(second_frame.data()))) {
        return fail("Processing data function failed\n");
    }

    // All six are fetched; only the flow magnitude and the horizontal derivative are shown.
    float* flowmagnitude = nullptr;
    float* horzflow = nullptr;
    float* vertflow = nullptr;
    short* horzderiv = nullptr;
    short* vertderiv = nullptr;
    short* timederiv = nullptr;
    if (FAILED(raw->_get_flowmagnitude(&flowmagnitude)) || FAILED(raw->_get_horzflow(&horzflow)) ||
        FAILED(raw->_get_vertflow(&vertflow)) || FAILED(raw->_get_horzderiv(&horzderiv)) ||
        FAILED(raw->_get_vertderiv(&vertderiv)) || FAILED(raw->_get_timederiv(&timederiv))) {
        return fail("Unable to access image\n");
    }

    // Views over the component's buffers: they neither copy nor free them.
    const FloatView flowmagnitude_view(columns, lines, flowmagnitude);
    const ShortView horzderiv_view(columns, lines, horzderiv);

    // A display image that cannot be allocated stays empty, and its conversion fails.
    DisplayImage flowmagnitude_display;
    DisplayImage horzderiv_display;
    flowmagnitude_display.allocate(bitmap_columns, lines);
    horzderiv_display.allocate(bitmap_columns, lines);

    const Region shown{0, 0, bitmap_columns, lines};
    if (!convert_to_display(flowmagnitude_view, shown, flowmagnitude_display)) {
        return fail("Cannot convert image\n");
    }
    if (!convert_to_display(horzderiv_view, shown, horzderiv_display)) {
        return fail("Cannot convert image\n");
    }

    say("Displaying images\n");
    ImageWindow flowmagnitude_window(
        flowmagnitude_display, L"Flow magnitude", first_window_x, first_window_y);
    ImageWindow horzderiv_window(horzderiv_display,
                                 L"Horizontal derivative",
                                 flowmagnitude_window.outer_rect().right + window_gap,
                                 first_window_y);
    if (!flowmagnitude_window.is_open() || !horzderiv_window.is_open()) {
        return fail("Cannot open window\n");
    }

    say("Press any key to continue...\n");
    wait_for_key();

    // On success the component goes before the last line, while the windows still show its results.
    dravix->destroy_dravix();
    raw.reset();
    dravix.reset();
    com.uninitialize();

    // The windows close after this line, then the images are released.
    say("Done\n");
    return 0;
}
