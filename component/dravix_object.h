// The CoDravix object: one image sequence's settings and its flow engine behind IDravix, _IDravix,
// ISupportErrorInfo and IConnectionPointContainer. The interfaces are bases of the object (QueryInterface
// keeps its own order, in dravix_object.cpp); the members of each live in the file named beside them.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <ocidl.h>

#include "Dravix.h"
#include <dravix/flow_engine.h>
#include <dravix/statistics.h>
#include "mode_tables.h"

#include <cstddef>
#include <span>

namespace dravix {

class DravixObject final : public IDravix,
                           public _IDravix,
                           public ISupportErrorInfo,
                           public IConnectionPointContainer {
  public:
    // The class factory's creation function: stand-alone when `outer` is null, otherwise the inner
    // object of an aggregate, handing out its inner unknown (dravix_object.cpp).
    static HRESULT create_instance(IUnknown* outer, REFIID iid, void** object);

    // IUnknown of every interface: the controlling unknown's (dravix_object.cpp).
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IDispatch, answered from the type information of IDravix (object_dispatch.cpp).
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* dispids) override;
    STDMETHODIMP Invoke(DISPID dispid,
                        REFIID iid,
                        LCID lcid,
                        WORD flags,
                        DISPPARAMS* params,
                        VARIANT* result,
                        EXCEPINFO* exception,
                        UINT* argument_error) override;

    // IDravix: settings and mode lists (object_settings.cpp).
    STDMETHODIMP get_lines(LONG* value) override;
    STDMETHODIMP put_lines(LONG value) override;
    STDMETHODIMP get_columns(LONG* value) override;
    STDMETHODIMP put_columns(LONG value) override;
    STDMETHODIMP get_timederivative_mode(BSTR* value) override;
    STDMETHODIMP put_timederivative_mode(BSTR value) override;
    STDMETHODIMP get_computation_mode(BSTR* value) override;
    STDMETHODIMP put_computation_mode(BSTR value) override;
    STDMETHODIMP list_timederivative_modes(BSTR* modes) override;
    STDMETHODIMP list_computation_modes(BSTR* modes) override;
    STDMETHODIMP get_minvalidtimederiv(float* value) override;
    STDMETHODIMP put_minvalidtimederiv(float value) override;
    STDMETHODIMP get_minvalidgrad(float* value) override;
    STDMETHODIMP put_minvalidgrad(float value) override;
    STDMETHODIMP get_minvalidflowmag(float* value) override;
    STDMETHODIMP put_minvalidflowmag(float value) override;
    STDMETHODIMP get_timesmoothdecay(float* value) override;
    STDMETHODIMP put_timesmoothdecay(float value) override;

    // IDravix: the engine's lifetime (object_lifecycle.cpp).
    STDMETHODIMP create_dravix() override;
    STDMETHODIMP destroy_dravix() override;

    // IDravix and _IDravix: frame submission (object_frames.cpp).
    STDMETHODIMP process_data(VARIANT img) override;
    STDMETHODIMP _process_data(unsigned char* img) override;

    // IDravix: result images as array copies, get_<name>; _IDravix: result images as pointers lent
    // into the engine, _get_<name> (object_images.cpp). One pair per served image (dravix/images.h).
#define DRAVIX_IMAGE_MEMBERS(name, dispid, raw_slot)                                                         \
    STDMETHODIMP get_##name(VARIANT* value) override;                                                        \
    STDMETHODIMP _get_##name(image_element_t<ImageId::name>** image) override;
    DRAVIX_SERVED_IMAGES(DRAVIX_IMAGE_MEMBERS)
#undef DRAVIX_IMAGE_MEMBERS

    // IDravix: statistics and the affine model (object_statistics.cpp).
    STDMETHODIMP adjust_affine_model(VARIANT* params) override;
    STDMETHODIMP get_flow_mean(VARIANT* mean) override;
    STDMETHODIMP get_flow_var(VARIANT* var) override;
    STDMETHODIMP get_spatial_mean(VARIANT* mean) override;
    STDMETHODIMP get_spatial_var(VARIANT* var) override;
    STDMETHODIMP get_energy_statistics(VARIANT* stats) override;

    // ISupportErrorInfo (object_error_support.cpp).
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override;

    // IConnectionPointContainer: no connection points (object_connection_points.cpp).
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

  private:
    // The unknown an aggregate holds: answers IUnknown with itself and owns the object's count.
    class InnerUnknown final : public IUnknown {
      public:
        explicit InnerUnknown(DravixObject* owner) : owner_(owner) {}
        STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;

      private:
        DravixObject* owner_;
    };

    explicit DravixObject(IUnknown* outer);
    ~DravixObject();
    DravixObject(const DravixObject&) = delete;
    DravixObject& operator=(const DravixObject&) = delete;

    // The second construction step, run while the object holds a temporary reference.
    HRESULT final_construct();
    // Final release: after the count reached zero.
    void destroy();

    // The object's own IUnknown, whatever the controlling unknown.
    HRESULT internal_query_interface(REFIID iid, void** object);
    ULONG internal_add_ref();
    ULONG internal_release();
    // The outer object of an aggregate, or the object's own identity (its IDravix) when stand-alone.
    IUnknown* controlling_unknown();

    HRESULT put_mode(const ModeName*& stored, std::span<const ModeName> table, BSTR value);
    HRESULT put_setting(Setting setting, float value);
    HRESULT get_setting(Setting setting, float* value);

    // S_OK while the engine's images exist and match the frame size; otherwise the refusal of frames
    // and result images, recorded (object_lifecycle.cpp).
    HRESULT require_current_images();
    // One result image: a new array copy, or the image lent for reading and writing until the next
    // frame (object_images.cpp).
    template <ImageId image>
    HRESULT copy_image(VARIANT* value);
    template <ImageId image, typename T>
    HRESULT lend_image(T** lent);
    // The checks every statistics method runs first: the engine exists, the computation mode serves
    // the statistic, the result pointer is not null (object_statistics.cpp).
    HRESULT check_statistics(Statistic statistic, const VARIANT* result);

    InnerUnknown inner_;
    IUnknown* outer_; // null when stand-alone
    LONG refs_ = 0;
    // The aggregated free-threaded marshaler's inner unknown.
    IUnknown* marshaler_ = nullptr;

    LONG lines_ = 0;
    LONG columns_ = 0;
    // Rows of the mode tables (mode_tables.h).
    const ModeName* computation_mode_ = nullptr;
    const ModeName* timederivative_mode_ = nullptr;
    bool created_ = false;
    // Set by every write of lines or columns; cleared by create_dravix.
    bool critical_changed_ = false;
    // Holds the images, kernels and the four tuning values (which the put methods check through it).
    FlowEngine engine_;
};

} // namespace dravix
