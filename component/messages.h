// Every message that a refusal records, exactly as clients read it. Each text is used in one sense
// only; texts without a final full stop have none on purpose.
#pragma once

#include <dravix/settings.h>
#include <dravix/statistics.h>

namespace dravix::messages {

// Settings.
inline constexpr char lines_not_positive[] = "Number of lines must be a positive integer";
inline constexpr char columns_not_multiple_of_4[] =
    "Number of image columns must be a positive integer multiple of 4.";
inline constexpr char mode_while_created[] =
    "Object is already initialized. To use a different mode you must create a new one.";
inline constexpr char invalid_mode[] = "Invalid Mode";
// The tuning values' refusals come with the engine's settings table (dravix/settings.h).
inline constexpr const char* threshold_not_positive = info_of(Setting::minvalidtimederiv).refusal;
inline constexpr const char* decay_out_of_range = info_of(Setting::timesmoothdecay).refusal;

// Lifecycle.
inline constexpr char already_initialized[] = "Object already initialized";
inline constexpr char invalid_timederivative_mode[] = "Invalid time derivative mode";
inline constexpr char invalid_computation_mode[] = "Invalid computation mode";
inline constexpr char engine_allocation_failed[] = "Unable to allocate the engine's image buffers.";
inline constexpr char not_created[] = "Object is not created";

// Frames and result images.
inline constexpr char not_allocated[] = "Object not allocated. Please invoke 'create_dravix()'.";
inline constexpr char critical_properties_changed[] =
    "Critical properties have changed. Object must be re-created.";
inline constexpr char invalid_input_argument[] = "Invalid Input Argument";
inline constexpr char invalid_data_type[] = "Invalid Data Type";
inline constexpr char invalid_matrix_dimension[] = "Invalid Matrix Dimension";
inline constexpr char incompatible_image_size[] = "Incompatible Image Size";
inline constexpr char internal_pointer_error[] = "Internal Pointer Error";
// SafeArrayAccessData refuses the array: its lock count is at the maximum the runtime allows.
inline constexpr char array_not_lockable[] = "Array cannot be locked for reading";

// Results through IDravix.
// The caller's [out] VARIANT holds something VariantClear refuses (no valid type, a locked array).
inline constexpr char output_not_clearable[] = "Output VARIANT holds a value that cannot be cleared";
// A result array or string could not be allocated.
inline constexpr char result_out_of_memory[] = "Not enough memory for the result";

// Statistics and the affine model: the refusals of a computation mode that does not serve the
// statistic, and the singular fit, come with the engine's statistics table (dravix/statistics.h).
inline constexpr const char* mode_refuses_affine_model = info_of(Statistic::affine_model).refusal;
inline constexpr const char* mode_refuses_flow_mean = info_of(Statistic::flow_mean).refusal;
inline constexpr const char* mode_refuses_flow_variance = info_of(Statistic::flow_variance).refusal;
inline constexpr const char* mode_refuses_spatial_mean = info_of(Statistic::spatial_mean).refusal;
inline constexpr const char* mode_refuses_spatial_variance = info_of(Statistic::spatial_variance).refusal;
inline constexpr const char* mode_refuses_energy_statistics = info_of(Statistic::energy_statistics).refusal;
// The normal equations of the affine fit are singular (no gradient, for instance): no model exists.
inline constexpr const char* affine_model_undetermined = dravix::affine_model_undetermined;

} // namespace dravix::messages
