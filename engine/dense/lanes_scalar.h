// The plain backend of the dense-flow kernels: eight float lanes as an array, each lane computed with
// the same IEEE single-precision operation, in the same order, as the vector backends compute it. It is
// the reference every vector backend is tested against bit for bit, and it serves builds without SSE2.
// Included by each kernel unit into an anonymous namespace.
#pragma once

#include <cstdint>

namespace dravix::dense {
namespace {

struct ScalarLanes {
    struct F8 {
        float v[8];
    };

    static F8 load(const float* p) {
        F8 r;
        for (int i = 0; i < 8; ++i) {
            r.v[i] = p[i];
        }
        return r;
    }
    static void store(float* p, const F8& a) {
        for (int i = 0; i < 8; ++i) {
            p[i] = a.v[i];
        }
    }
    static F8 widen(const std::uint8_t* p) {
        F8 r;
        for (int i = 0; i < 8; ++i) {
            r.v[i] = static_cast<float>(p[i]);
        }
        return r;
    }
    static F8 splat(float x) {
        F8 r;
        for (float& lane : r.v) {
            lane = x;
        }
        return r;
    }
    template <class Op>
    static F8 each(const F8& a, const F8& b, Op op) {
        F8 r;
        for (int i = 0; i < 8; ++i) {
            r.v[i] = op(a.v[i], b.v[i]);
        }
        return r;
    }
    static F8 add(const F8& a, const F8& b) {
        return each(a, b, [](float x, float y) { return x + y; });
    }
    static F8 sub(const F8& a, const F8& b) {
        return each(a, b, [](float x, float y) { return x - y; });
    }
    static F8 mul(const F8& a, const F8& b) {
        return each(a, b, [](float x, float y) { return x * y; });
    }
    static F8 div(const F8& a, const F8& b) {
        return each(a, b, [](float x, float y) { return x / y; });
    }
    // max and min as the vector instructions define them: the second operand when either is NaN.
    static F8 max(const F8& a, const F8& b) {
        return each(a, b, [](float x, float y) { return x > y ? x : y; });
    }
    static F8 min(const F8& a, const F8& b) {
        return each(a, b, [](float x, float y) { return x < y ? x : y; });
    }
    static F8 abs(const F8& a) {
        F8 r;
        for (int i = 0; i < 8; ++i) {
            r.v[i] = a.v[i] < 0.0f ? -a.v[i] : a.v[i];
        }
        return r;
    }
    // The lanes of each of three partial sums added in one fixed tree:
    // ((l0 + l1) + (l2 + l3)) + ((l4 + l5) + (l6 + l7)).
    static void totals(const F8& a, const F8& b, const F8& c, float* out) {
        const F8* parts[3] = {&a, &b, &c};
        for (int i = 0; i < 3; ++i) {
            const float* l = parts[i]->v;
            out[i] = ((l[0] + l[1]) + (l[2] + l[3])) + ((l[4] + l[5]) + (l[6] + l[7]));
        }
    }
    // {a0, a2, a4, a6, b0, b2, b4, b6}: every other one of sixteen consecutive values.
    static F8 evens(const F8& a, const F8& b) {
        F8 r;
        for (int i = 0; i < 4; ++i) {
            r.v[i] = a.v[2 * i];
            r.v[i + 4] = b.v[2 * i];
        }
        return r;
    }
    // {a0+a1, a2+a3, a4+a5, a6+a7, b0+b1, ..., b6+b7}: the pair sums of sixteen consecutive values.
    static F8 pair_sums(const F8& a, const F8& b) {
        F8 r;
        for (int i = 0; i < 4; ++i) {
            r.v[i] = a.v[2 * i] + a.v[2 * i + 1];
            r.v[i + 4] = b.v[2 * i] + b.v[2 * i + 1];
        }
        return r;
    }
    // The sixteen values a0 b0 a1 b1 ... a7 b7 into two registers' worth at p.
    static void store_interleaved(float* p, const F8& a, const F8& b) {
        for (int i = 0; i < 8; ++i) {
            p[2 * i] = a.v[i];
            p[2 * i + 1] = b.v[i];
        }
    }
};

} // namespace
} // namespace dravix::dense
