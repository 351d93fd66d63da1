// The messages the component records, as clients read them. Written out here on their own rather than
// taken from the component's messages.h, so that a changed or mistyped text on either side shows.
#pragma once

namespace dravix::test::msg {

// Settings.
inline constexpr char lines_not_positive[] = "Number of lines must be a positive integer";
// The text sets two conditions: 8 meets both, 6 is no multiple of 4, and 0 is not positive. Its
// closing full stop belongs to the message, though the text above has none; the punctuation is not
// uniform and must not be evened out.
inline constexpr char columns_not_multiple_of_4[] =
    "Number of image columns must be a positive integer multiple of 4.";
inline constexpr char mode_while_created[] =
    "Object is already initialized. To use a different mode you must create a new one.";
inline constexpr char invalid_mode[] = "Invalid Mode";
// Speaks of a value without naming the setting, unlike the text for the number of lines.
inline constexpr char threshold_not_positive[] = "Value must be a positive integer";
// The wording leaves open whether 0 and 1 themselves are accepted.
inline constexpr char decay_out_of_range[] = "Value must be between 0 and 1";

// Lifecycle.
inline constexpr char already_initialized[] = "Object already initialized";
inline constexpr char engine_allocation_failed[] = "Unable to allocate the engine's image buffers.";
// Distinct from not_allocated below, which also tells the client what to invoke; the two are not
// interchangeable in a comparison.
inline constexpr char not_created[] = "Object is not created";

// Frames and result images.
inline constexpr char not_allocated[] = "Object not allocated. Please invoke 'create_dravix()'.";
inline constexpr char critical_changed[] = "Critical properties have changed. Object must be re-created.";
inline constexpr char invalid_input[] = "Invalid Input Argument";
inline constexpr char invalid_data_type[] = "Invalid Data Type";
inline constexpr char invalid_dimension[] = "Invalid Matrix Dimension";
inline constexpr char incompatible_size[] = "Incompatible Image Size";
inline constexpr char internal_pointer_error[] = "Internal Pointer Error";
inline constexpr char array_not_lockable[] = "Array cannot be locked for reading";

// Results.
inline constexpr char output_not_clearable[] = "Output VARIANT holds a value that cannot be cleared";
// return_new_array uses its message of this name in two cases: the array cannot be made, or its
// data cannot be accessed. Setting the array countdown of DravixFailAllocations to 0 brings about
// the first.
inline constexpr char result_out_of_memory[] = "Not enough memory for the result";

// Statistics and the affine model.
inline constexpr char mode_refuses_affine_model[] =
    "Computation mode does not allow affine model adjustment.";
// Each refused computation has its own text, so a comparison shows which one was refused; mean and
// variance differ in a single word.
inline constexpr char mode_refuses_flow_mean[] = "Computation mode does not allow flow mean computation.";
inline constexpr char mode_refuses_flow_variance[] =
    "Computation mode does not allow flow variance computation.";
inline constexpr char mode_refuses_spatial_mean[] =
    "Computation mode does not allow spatial mean computation.";
inline constexpr char mode_refuses_spatial_variance[] =
    "Computation mode does not allow spatial variance computation.";
inline constexpr char mode_refuses_energy_statistics[] = "Computation mode does not allow energy statistics.";
// Concerns the frame, not the computation mode as the refusals above do.
inline constexpr char affine_model_undetermined[] = "Affine model cannot be determined for this frame.";

} // namespace dravix::test::msg
