// The six statistics and model methods: which computation modes each accepts, the order of their
// checks, the arrays they return and their values against an engine of our own fed the same frames.
#include "frame_fixture.h"
#include "catalogue.h"

#include <array>
#include <string>

namespace dravix::test {
namespace {

struct Method {
    const char* name;
    HRESULT (STDMETHODCALLTYPE IDravix::*call)(VARIANT*);
    LONG count;
    const char* mode_refusal;
    // The same operation on an engine of our own; false when it reports no result.
    bool (*native)(FlowEngine& engine, std::vector<double>& values);
};

bool native_affine_model(FlowEngine& engine, std::vector<double>& values) {
    std::array<float, 6> params{};
    const bool fitted = engine.fit_affine_model(params);
    values.assign(params.begin(), params.end());
    return fitted;
}

bool native_flow_mean(FlowEngine& engine, std::vector<double>& values) {
    values.assign(2, 0.0);
    return engine.flow_mean(engine.horzflow(), engine.vertflow(), values[0], values[1]);
}

bool native_flow_variance(FlowEngine& engine, std::vector<double>& values) {
    values.assign(2, 0.0);
    return engine.flow_variance(engine.horzflow(), engine.vertflow(), values[0], values[1]);
}

bool native_spatial_mean(FlowEngine& engine, std::vector<double>& values) {
    values.assign(2, 0.0);
    return engine.spatial_mean(engine.flowmagnitude(), values[0], values[1]);
}

bool native_spatial_variance(FlowEngine& engine, std::vector<double>& values) {
    values.assign(2, 0.0);
    return engine.spatial_variance(engine.flowmagnitude(), values[0], values[1]);
}

bool native_energy_statistics(FlowEngine& engine, std::vector<double>& values) {
    std::array<double, 6> stats{};
    const bool computed = engine.energy_statistics(stats);
    values.assign(stats.begin(), stats.end());
    return computed;
}

// Columns: method, element count, refusal in a mode that does not serve it, the engine operation.
// In the order of the acceptance table's columns; each mean comes before its variance.
const Method methods[] = {
    {"adjust_affine_model",
     &IDravix::adjust_affine_model,
     6,
     msg::mode_refuses_affine_model,
     native_affine_model},
    {"get_flow_mean", &IDravix::get_flow_mean, 2, msg::mode_refuses_flow_mean, native_flow_mean},
    {"get_flow_var", &IDravix::get_flow_var, 2, msg::mode_refuses_flow_variance, native_flow_variance},
    {"get_spatial_mean", &IDravix::get_spatial_mean, 2, msg::mode_refuses_spatial_mean, native_spatial_mean},
    {"get_spatial_var",
     &IDravix::get_spatial_var,
     2,
     msg::mode_refuses_spatial_variance,
     native_spatial_variance},
    {"get_energy_statistics",
     &IDravix::get_energy_statistics,
     6,
     msg::mode_refuses_energy_statistics,
     native_energy_statistics},
};

// What each mode gives each method, one character per method in the order above: 'x' accepted,
// '.' refused with the method's message, 's' accepted but the affine system is singular, because
// "changedetection" never writes the product images the fit reads.
struct ModeRow {
    const wchar_t* mode;
    const char* cells;
};
constexpr ModeRow acceptance[] = {
    {L"spacetimederivatives", "......"},
    {L"changedetection", "s....x"},
    {L"crossproducts", "x....."},
    {L"squaredgradient", "x....."},
    {L"flowvalidation", "x....x"},
    {L"flowmagnitude", "x..xxx"},
    {L"dravix", "xxx..x"},
    {L"all", "xxxxxx"},
};

void feed_both(IDravix* object, FlowEngine& engine, const Configuration& setup, int frames) {
    for (int t = 0; t < frames; ++t) {
        const Frame frame = moving_frame(setup.columns, setup.lines, t);
        SUBMIT(object, frame);
        feed(engine, frame);
    }
}

class StatisticsMethods : public ComTest {};

TEST_F(StatisticsMethods, AcceptanceTableOfModesAndMethods) {
    for (const ModeRow& row : acceptance) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(row.mode)));
        Configuration setup;
        setup.computation_mode = row.mode;
        Ref<IDravix> object = created_object(setup);
        ASSERT_TRUE(object);
        FlowEngine engine;
        configure_like_component(engine, setup);
        feed_both(object.get(), engine, setup, 4);
        clear_error();
        for (std::size_t m = 0; m < std::size(methods); ++m) {
            const Method& method = methods[m];
            const char cell = row.cells[m];
            SCOPED_TRACE(method.name);
            CountedUnknown held;
            Variant result;
            hold_counted(result.get(), held);
            const HRESULT hr = (object.get()->*method.call)(result.get());
            if (cell == '.') {
                // Refused before the pointer is looked at, and the engine not asked.
                EXPECT_EQ(hr, E_FAIL);
                EXPECT_RECORDED(method.mode_refusal);
                EXPECT_EQ((object.get()->*method.call)(nullptr), E_FAIL);
                EXPECT_RECORDED(method.mode_refusal);
            } else {
                std::vector<double> expected;
                const bool determined = method.native(engine, expected);
                if (cell == 's') {
                    EXPECT_FALSE(determined);
                    EXPECT_EQ(hr, E_FAIL);
                    EXPECT_RECORDED(msg::affine_model_undetermined);
                } else {
                    EXPECT_TRUE(determined);
                    ASSERT_EQ(hr, S_OK);
                    EXPECT_NOTHING_RECORDED();
                    EXPECT_EQ(held.refs, 0) << "the earlier result was not released";
                    // Bit for bit: the same operation on the same images.
                    EXPECT_EQ(EXPECT_DOUBLE_ARRAY(*result, method.count), expected);
                }
                EXPECT_EQ((object.get()->*method.call)(nullptr), E_POINTER);
                EXPECT_RECORDED(msg::internal_pointer_error);
            }
            if (cell != 'x') {
                EXPECT_EQ(result.type(), VT_UNKNOWN);
                EXPECT_EQ(V_UNKNOWN(result.get()), &held);
                EXPECT_EQ(held.refs, 1);
            }
        }
    }
}

TEST_F(StatisticsMethods, WithoutAnEngineEveryMethodSaysSoFirst) {
    Ref<IDravix> never = create_object();
    ASSERT_TRUE(never);
    // Refused modes would say otherwise: the missing engine is checked first.
    ASSERT_EQ(never->put_computation_mode(Bstr(L"spacetimederivatives").get()), S_OK);
    Ref<IDravix> destroyed = created_object(Configuration{});
    ASSERT_TRUE(destroyed);
    ASSERT_EQ(destroyed->destroy_dravix(), S_OK);
    clear_error();
    for (IDravix* object : {never.get(), destroyed.get()}) {
        for (const Method& method : methods) {
            SCOPED_TRACE(method.name);
            CountedUnknown held;
            Variant result;
            hold_counted(result.get(), held);
            EXPECT_EQ((object->*method.call)(result.get()), E_FAIL);
            EXPECT_RECORDED(msg::not_allocated);
            EXPECT_EQ(held.refs, 1);
            EXPECT_EQ((object->*method.call)(nullptr), E_FAIL);
            EXPECT_RECORDED(msg::not_allocated);
        }
    }
}

TEST_F(StatisticsMethods, ASizeChangeLeavesThemOnTheEngineAsCreated) {
    // They keep working on the existing images with the geometry of their creation (the affine
    // model's centre included), never with the new settings.
    const Configuration setup;
    Ref<IDravix> object = created_object(setup);
    ASSERT_TRUE(object);
    FlowEngine engine;
    configure_like_component(engine, setup);
    feed_both(object.get(), engine, setup, 4);
    ASSERT_EQ(object->put_lines(setup.lines + 8), S_OK);
    ASSERT_EQ(object->put_columns(setup.columns * 2), S_OK);
    clear_error();
    for (const Method& method : methods) {
        SCOPED_TRACE(method.name);
        std::vector<double> expected;
        ASSERT_TRUE(method.native(engine, expected));
        Variant result;
        ASSERT_EQ((object.get()->*method.call)(result.get()), S_OK);
        EXPECT_EQ(EXPECT_DOUBLE_ARRAY(*result, method.count), expected);
    }
    EXPECT_NOTHING_RECORDED();
}

TEST_F(StatisticsMethods, AFrameWithoutGradientsHasNoAffineModel) {
    // Uniform frames make every product image zero, so the normal equations are all zero; the
    // statistics of such a frame are zeros, and no failure.
    const Configuration setup;
    Ref<IDravix> object = created_object(setup);
    ASSERT_TRUE(object);
    clear_error();
    for (int frames = 0; frames <= 3; ++frames) {
        SCOPED_TRACE(::testing::Message() << frames << " uniform frames");
        if (frames > 0) {
            SUBMIT(object.get(), uniform_frame(setup.columns, setup.lines, 90 + frames));
        }
        CountedUnknown held;
        Variant result;
        hold_counted(result.get(), held);
        EXPECT_EQ(object->adjust_affine_model(result.get()), E_FAIL);
        EXPECT_RECORDED(msg::affine_model_undetermined);
        EXPECT_EQ(result.type(), VT_UNKNOWN);
        EXPECT_EQ(held.refs, 1);
        for (const Method& method : methods) {
            if (method.count == 2) {
                Variant statistics;
                ASSERT_EQ((object.get()->*method.call)(statistics.get()), S_OK) << method.name;
                EXPECT_EQ(EXPECT_DOUBLE_ARRAY(*statistics, 2), std::vector<double>(2, 0.0)) << method.name;
            }
        }
    }
    // A textured frame after them gives a model again.
    SUBMIT(object.get(), moving_frame(setup.columns, setup.lines, 0));
    SUBMIT(object.get(), moving_frame(setup.columns, setup.lines, 1));
    Variant params;
    EXPECT_EQ(object->adjust_affine_model(params.get()), S_OK);
    EXPECT_DOUBLE_ARRAY(*params, 6);
}

// A client of the raw interface that writes through the lent pointers (to mask a region, say) gets
// the statistics of what it wrote, although the frames accumulated sums of the images before the
// write: a lent pointer is a writable view.
TEST_F(StatisticsMethods, WritesThroughLentPointersReachTheStatistics) {
    const Configuration setup;
    Ref<IDravix> object = created_object(setup);
    ASSERT_TRUE(object);
    Ref<_IDravix> raw = raw_of(object.get());
    ASSERT_TRUE(raw);
    FlowEngine engine;
    configure_like_component(engine, setup);
    const auto all_six = [&](std::vector<std::vector<double>>& got,
                             std::vector<std::vector<double>>& native) {
        got.clear();
        native.clear();
        for (const Method& method : methods) {
            Variant result;
            EXPECT_EQ((object.get()->*method.call)(result.get()), S_OK) << method.name;
            got.push_back(EXPECT_DOUBLE_ARRAY(*result, method.count));
            native.emplace_back();
            method.native(engine, native.back());
        }
    };
    // Statistics after every frame: each frame accumulates the sums they read.
    std::vector<std::vector<double>> before, native_before;
    for (int t = 0; t < 6; ++t) {
        feed_both(object.get(), engine, setup, 1);
        all_six(before, native_before);
        ASSERT_EQ(before, native_before) << "frame " << t;
    }
    // The same writes through the lent pointers and through the engine's writable views.
    float* horzflow = nullptr;
    float* flowmagnitude = nullptr;
    short* squaredtimederiv = nullptr;
    unsigned char* validdatamask = nullptr;
    ASSERT_EQ(raw->_get_validdatamask(&validdatamask), S_OK);
    ASSERT_EQ(raw->_get_horzflow(&horzflow), S_OK);
    ASSERT_EQ(raw->_get_flowmagnitude(&flowmagnitude), S_OK);
    ASSERT_EQ(raw->_get_squaredtimederiv(&squaredtimederiv), S_OK);
    const ImageView<std::uint8_t> own_validdatamask = engine.writable(engine.validdatamask());
    const ImageView<float> own_horzflow = engine.writable(engine.horzflow());
    const ImageView<float> own_flowmagnitude = engine.writable(engine.flowmagnitude());
    const ImageView<std::int16_t> own_squaredtimederiv = engine.writable(engine.squaredtimederiv());
    for (std::size_t i = 0; i < own_horzflow.pixel_count(); i += 7) {
        validdatamask[i] = 255;
        own_validdatamask.data[i] = 255;
        const float step = 0.5f * static_cast<float>(i % 5);
        horzflow[i] += step;
        own_horzflow.data[i] += step;
        flowmagnitude[i] = 4.0f;
        own_flowmagnitude.data[i] = 4.0f;
        squaredtimederiv[i] = 100;
        own_squaredtimederiv.data[i] = 100;
    }
    std::vector<std::vector<double>> after, native_after;
    all_six(after, native_after);
    EXPECT_EQ(after, native_after);
    // flow mean, flow variance, spatial mean, spatial variance and energy statistics read what was
    // written; the fit reads none of these images.
    for (std::size_t m = 1; m < std::size(methods); ++m) {
        EXPECT_NE(after[m], before[m]) << methods[m].name << " did not see the write";
    }
    EXPECT_EQ(after[0], before[0]);
}

} // namespace
} // namespace dravix::test
