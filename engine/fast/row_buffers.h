// The rows the fast pipeline streams a frame through: rolling five-row rings for the vertical filters,
// the padded frame row, two float rows for the statistics' sums, and the table of inverse square roots of the
// flow magnitude. One block, allocated by configure and freed by release_buffers, so that processing a frame
// allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dravix::fast {

// Columns of replicated border kept left and right of a padded row; a vector chunk reads two of them.
// Sixteen keep the first pixel of every row on a 32-byte boundary.
inline constexpr std::int32_t row_padding = 16;

// Entries of the inverse square root table: one per non-negative 16-bit squared gradient.
inline constexpr std::int32_t inverse_sqrt_entries = 32768;

class RowBuffers {
  public:
    RowBuffers() = default;
    ~RowBuffers() { release(); }
    RowBuffers(const RowBuffers&) = delete;
    RowBuffers& operator=(const RowBuffers&) = delete;

    // Returns false, holding nothing, when the rows for `columns` cannot be allocated.
    bool allocate(std::int32_t columns);
    void release();
    bool allocated() const { return block_ != nullptr; }

    // The widened frame row, with row_padding columns on each side; element 0 is column 0.
    std::int16_t* padded_gray() const { return row16(0) + row_padding; }
    // Ring of the horizontally smoothed frame rows, by row number mod 5.
    std::int16_t* row_smoothed(std::int32_t slot) const { return row16(1 + slot); }
    // Ring of the rows the spatial derivatives read, padded like padded_gray.
    std::int16_t* derivative_source(std::int32_t slot) const { return row16(6 + slot) + row_padding; }
    // Ring of timederiv rows, computed two rows before the output step reads them.
    std::int16_t* timederiv_row(std::int32_t slot) const { return row16(11 + slot); }
    // Float rows for the images the statistics' sums take as the squares of others (the squares of
    // the flow components), in table order. A float row takes two 16-bit rows.
    static constexpr int square_rows = 2;
    float* square_row(int k) const { return reinterpret_cast<float*>(row16(16 + 2 * k)); }

    // Rows a band of a frame cut into bands keeps for the output rows at its edges (band_frame.h): the
    // derivative-source rows of its first four rows, padded like derivative_source, the timederiv rows
    // of its first two, and a scratch row that takes the widened frame rows above and below it.
    std::int16_t* edge_source(std::int32_t k) const { return row16(rows16_before_edges + k) + row_padding; }
    std::int16_t* edge_timederiv(std::int32_t k) const { return row16(rows16_before_edges + 4 + k); }
    std::int16_t* scratch_gray() const { return row16(rows16_before_edges + 6); }
    // Elements of a padded row, padding included.
    std::size_t padded_elements() const { return padded_elements_; }

    // inverse_sqrt()[g] = 1 / sqrt(g) in double precision for g >= 1; entry 0 is 0.
    const double* inverse_sqrt() const { return inverse_sqrt_; }

  private:
    static constexpr std::int32_t rows16_before_edges = 16 + 2 * square_rows;
    static constexpr std::int32_t rows16 = rows16_before_edges + 7;

    std::int16_t* row16(std::int32_t index) const {
        return reinterpret_cast<std::int16_t*>(block_ + static_cast<std::size_t>(index) * stride_);
    }

    unsigned char* block_ = nullptr;
    std::size_t stride_ = 0; // bytes from one row to the next, a multiple of 64
    std::size_t padded_elements_ = 0;
    double* inverse_sqrt_ = nullptr;
};

} // namespace dravix::fast
