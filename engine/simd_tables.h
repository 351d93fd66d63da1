// How every family of kernels (the fast pipeline's row kernels, the moment kernels) keeps one table
// per instruction set and picks one by level. A family's baseline unit builds the scalar table and,
// on x86, the SSE2 one (SSE2 is the baseline of every x86 build, i686 included); its AVX2 unit, the
// only one compiled with -mavx2 and built only where DRAVIX_HAVE_AVX2 is defined, defines the AVX2
// table's accessor. The baseline unit then writes
//
//     constexpr SimdTables<Table> tables{scalar_table, DRAVIX_SSE2_TABLE(sse2_table),
//                                        DRAVIX_AVX2_TABLE(avx2_accessor)};
//
// and answers the family's choice with tables.at(level). A level the build lacks is served by the
// widest table below it.
#pragma once

#include "cpu_features.h"

namespace dravix {

template <class Table>
struct SimdTables {
    const Table& scalar;
    const Table* sse2;      // null where the build has no SSE2
    const Table& (*avx2)(); // null where the build has no AVX2 unit

    const Table& at(SimdLevel level) const {
        if (level == SimdLevel::avx2 && avx2 != nullptr) {
            return avx2();
        }
        if (level != SimdLevel::scalar && sse2 != nullptr) {
            return *sse2;
        }
        return scalar;
    }
};

} // namespace dravix

// The SSE2 table where the build has SSE2, else null.
#if defined(__SSE2__)
#define DRAVIX_SSE2_TABLE(table) (&(table))
#else
#define DRAVIX_SSE2_TABLE(table) nullptr
#endif

// The AVX2 table's accessor where the build has the family's AVX2 unit, else null.
#if defined(DRAVIX_HAVE_AVX2)
#define DRAVIX_AVX2_TABLE(accessor) (&(accessor))
#else
#define DRAVIX_AVX2_TABLE(accessor) nullptr
#endif
