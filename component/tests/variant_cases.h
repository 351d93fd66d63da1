// Generated inputs for process_data: VARIANTs of every type, alone, by reference and in arrays, and
// SAFEARRAYs of 0 to 4 dimensions with any bounds, element size, feature flags, lock count and data
// (or none), made by the runtime or by hand; among them frames of the right shape. Every input is
// legal: whatever a descriptor claims, the memory it names exists and what it holds is valid for
// its type, so that any reader (the component, or the runtime copying the argument) may read it.
#pragma once

#include "com_test_support.h"
#include "random_source.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dravix::test {

// What process_data answers for one input, by the rules it documents.
struct Verdict {
    HRESULT hr = S_OK;
    const char* message = nullptr;        // the recorded message; null when the frame is taken
    const std::uint8_t* pixels = nullptr; // the frame's bytes, row after row, when it is taken
};

// The documented intake of process_data on an object created for `columns` x `lines`: one level
// of VT_BYREF | VT_VARIANT is followed; then an array (by value or by reference) of one-byte
// elements claimed as VT_UI1 or VT_I1, of two dimensions, counting columns in dimension 1 and lines
// in dimension 2 (lower bounds do not matter), that the runtime can lock, with data.
Verdict intake_verdict(const VARIANT& frame, LONG columns, LONG lines);

// One line on what `value` holds (its type and, for an array, the descriptor), for failure reports.
std::string describe(const VARIANT& value);

// The objects a generated VARIANT may hold. The test owns them.
struct CaseObjects {
    IUnknown* unknown;
    IDispatch* dispatch;
    IRecordInfo* record;
};

// One generated input and everything it points to, freed when it goes.
class VariantCase {
  public:
    VariantCase() { VariantInit(&value); }
    VariantCase(const VariantCase&) = delete;
    VariantCase& operator=(const VariantCase&) = delete;
    ~VariantCase() { clear(); }

    // The argument: passed by value to the vtable, as the one element of rgvarg to Invoke.
    VARIANT value;
    // Whether every array the input reaches states its elements, flags and data as the runtime
    // states them in arrays it makes. Only such inputs go through Invoke: the type information
    // copies an [in] VARIANT with VariantCopy before the member sees it, and a copy of a descriptor
    // that misstates its data reads and writes past the blocks it names, inside the runtime.
    bool consistent = true;

    // Every byte of the caller's memory the input reaches (descriptors, data, referenced values),
    // the top VARIANT included: no call may change any of it.
    std::vector<std::uint8_t> snapshot() const;
    // Frees everything and starts empty.
    void clear();

  private:
    friend class VariantGenerator;
    struct OwnedArray {
        SAFEARRAY* array;
        bool descriptor_only; // made by SafeArrayAllocDescriptorEx; the data block is ours
        USHORT features;      // as made, restored before the array goes
        void* data;           // as made
    };
    void* block(std::size_t bytes); // zeroed, owned here, part of the snapshot
    void region(const void* start, std::size_t bytes) { regions_.emplace_back(start, bytes); }

    std::vector<std::unique_ptr<unsigned char[]>> blocks_;
    std::vector<OwnedArray> arrays_;
    std::vector<BSTR> strings_;
    std::vector<std::pair<const void*, std::size_t>> regions_;
};

// The seeded source of inputs for an object created for `columns` x `lines`.
class VariantGenerator {
  public:
    VariantGenerator(std::uint64_t seed, LONG columns, LONG lines, const CaseObjects& objects);
    // Fills the emptied `c` with the next input.
    void next(VariantCase& c);

  private:
    void any(VariantCase& c, VARIANT& v, int depth);
    void scalar(VariantCase& c, VARIANT& v, int depth);
    void by_reference(VariantCase& c, VARIANT& v, int depth);
    void array_value(VariantCase& c, VARIANT& v, int depth);
    void frame_value(VariantCase& c, VARIANT& v);
    // A new array held by `c`; `element` receives the type its elements really have.
    SAFEARRAY* made_array(VariantCase& c, VARTYPE& element, int depth, bool near_frame);
    SAFEARRAY* hand_built(VariantCase& c, VARTYPE& element);
    void fill_elements(VariantCase& c, SAFEARRAY* array, VARTYPE element, int depth);
    // Locks held by the array's owner, with probability `percent` / 100, up to the runtime's maximum.
    void set_locks(SAFEARRAY* array, std::uint32_t percent);
    VARTYPE claimed_type(VARTYPE element);
    BSTR string(VariantCase& c);
    ULONG count();
    LONG lower_bound();

    // Set while the values of a VARIANT array are made: VariantCopy copies them into it.
    bool consistent_only_ = false;
    Random random_;
    LONG columns_;
    LONG lines_;
    CaseObjects objects_;
};

} // namespace dravix::test
