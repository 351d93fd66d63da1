// What the frame, image and statistics tests share: frames as real SAFEARRAYs, VARIANT holders, a
// created component, an engine of our own configured as the component configures its own, and an
// object that counts its references to show what a VARIANT released.
#pragma once

#include "catalogue.h"
#include "com_test_support.h"

#include <dravix/flow_engine.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace dravix::test {

// Owns one VARIANT and clears it when it goes.
class Variant {
  public:
    Variant() { VariantInit(&v_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { VariantClear(&v_); }
    VARIANT* get() { return &v_; }
    const VARIANT& operator*() const { return v_; }
    VARTYPE type() const { return V_VT(&v_); }
    SAFEARRAY* array() const { return V_ARRAY(&v_); }

  private:
    VARIANT v_;
};

// An IUnknown that counts its references and is never freed by them: put in an out VARIANT, it
// shows whether the callee released what the VARIANT held.
class CountedUnknown final : public IUnknown {
  public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }
    LONG refs = 0;
};

// Puts `counted` in `value` with one reference, as an earlier result the caller hands back.
void hold_counted(VARIANT* value, CountedUnknown& counted);

// An 8-bit gray frame: `lines` rows of `columns` bytes.
struct Frame {
    LONG columns = 0;
    LONG lines = 0;
    std::vector<std::uint8_t> pixels;
};

Frame uniform_frame(LONG columns, LONG lines, int value);
// A smooth texture of sinusoids that moves `dx` columns and `dy` rows per frame, shown at frame `t`:
// gradients everywhere, and a motion the flow can see.
Frame moving_frame(LONG columns, LONG lines, int t, double dx = 1.0, double dy = 0.5);

// Owns one SAFEARRAY.
class SafeArray {
  public:
    SafeArray() = default;
    explicit SafeArray(SAFEARRAY* adopted) : a_(adopted) {}
    SafeArray(const SafeArray&) = delete;
    SafeArray& operator=(const SafeArray&) = delete;
    SafeArray(SafeArray&& other) noexcept : a_(std::exchange(other.a_, nullptr)) {}
    ~SafeArray();
    SAFEARRAY* get() const { return a_; }
    // A VARIANT of type `type` that holds the array by value, without owning it.
    VARIANT by_value(VARTYPE type) const;

  private:
    SAFEARRAY* a_ = nullptr;
};

// A new array of `element_type` with the given (count, lower bound) pairs, dimension 1 first.
SafeArray make_array(VARTYPE element_type, std::vector<SAFEARRAYBOUND> dimensions);
// `frame` as a two-dimensional array: dimension 1 counts columns, dimension 2 lines.
SafeArray frame_array(const Frame& frame, VARTYPE element_type = VT_UI1, LONG lower_bound = 0);
// A VARIANT holding `frame`'s array by value.
inline VARIANT frame_variant(const SafeArray& array) {
    return array.by_value(VT_ARRAY | VT_UI1);
}

// The whole data block of an array, locked and copied.
std::vector<std::uint8_t> array_bytes(SAFEARRAY* array);

// Checks a result array: VT_ARRAY | `element_type`, two dimensions running 1..columns and 1..lines,
// elements of that type. Reports the caller's line.
void expect_image_array(
    const char* file, int line, const VARIANT& value, VARTYPE element_type, LONG columns, LONG lines);
#define EXPECT_IMAGE_ARRAY(value, element_type, columns, lines)                                              \
    ::dravix::test::expect_image_array(__FILE__, __LINE__, value, element_type, columns, lines)
// Checks a statistics result: VT_ARRAY | VT_R8, one dimension running 1..count; returns the values.
std::vector<double> expect_double_array(const char* file, int line, const VARIANT& value, LONG count);
#define EXPECT_DOUBLE_ARRAY(value, count)                                                                    \
    ::dravix::test::expect_double_array(__FILE__, __LINE__, value, count)

// Compares two image blocks of `columns` x `lines` elements of `element_size` bytes, byte for byte,
// naming the first element that differs. Reports the caller's line.
void expect_same_image(const char* file,
                       int line,
                       const char* what,
                       const void* actual,
                       const void* expected,
                       LONG columns,
                       LONG lines,
                       std::size_t element_size);
#define EXPECT_SAME_IMAGE(what, actual, expected, columns, lines, element_size)                              \
    ::dravix::test::expect_same_image(                                                                       \
        __FILE__, __LINE__, what, actual, expected, columns, lines, element_size)

// The settings of one created component, with the thresholds written before create_dravix.
struct Configuration {
    LONG columns = 24;
    LONG lines = 16;
    const wchar_t* computation_mode = L"all";
    const wchar_t* timederivative_mode = L"recursive";
    // Low enough that the moving texture gives many valid pixels, and some invalid ones.
    float minvalidtimederiv = 1.0f;
    float minvalidgrad = 2.0f;
    float minvalidflowmag = 0.05f;
};

// A new object with `setup` written and create_dravix called.
Ref<IDravix> created_object(const Configuration& setup);
Ref<_IDravix> raw_of(IDravix* object);

// The states in which an object takes no frame and serves no image, and the message every frame and
// image call then records.
enum class Unready { never_created, destroyed, lines_written, columns_written };
struct UnreadyState {
    Unready state;
    const char* name;
    const char* message;
};
inline constexpr UnreadyState unready_states[] = {
    {Unready::never_created, "never created", msg::not_allocated},
    {Unready::destroyed, "destroyed", msg::not_allocated},
    {Unready::lines_written, "lines written", msg::critical_changed},
    // The value it already had: any write of the size counts.
    {Unready::columns_written, "columns written with their own value", msg::critical_changed},
};

// A new object brought into `state` with `setup`; one that was created took a frame first. The
// thread's error object is cleared.
Ref<IDravix> object_in(Unready state, const Configuration& setup);

// Configures `engine` as create_dravix configures the component's own engine for `setup`.
void configure_like_component(FlowEngine& engine, const Configuration& setup);

// Submits `frame` through process_data and expects S_OK.
void submit(const char* file, int line, IDravix* object, const Frame& frame);
#define SUBMIT(object, frame) ::dravix::test::submit(__FILE__, __LINE__, object, frame)
// Feeds `frame` to an engine of our own.
void feed(FlowEngine& engine, const Frame& frame);

} // namespace dravix::test
