// Identity, reference counts, aggregation, the class object, module locks and the small interfaces
// (ISupportErrorInfo, IConnectionPointContainer, IMarshal), in the manner of Wine's own COM tests.
#include "com_test_support.h"
#include "catalogue.h"

#include <ocidl.h>
#include <olectl.h>

#include <thread>

namespace dravix::test {
namespace {

// {7F1E4D2A-93B6-4C0E-8A51-2D6B0F3C9E11}: an identifier nothing implements.
constexpr GUID unknown_iid = {0x7f1e4d2a, 0x93b6, 0x4c0e, {0x8a, 0x51, 0x2d, 0x6b, 0x0f, 0x3c, 0x9e, 0x11}};

#define EXPECT_REF(object, expected) EXPECT_EQ(ref_count(object), static_cast<ULONG>(expected))

HRESULT can_unload_now() {
    return dravix_module().can_unload_now();
}

Ref<IClassFactory> class_factory() {
    Ref<IClassFactory> factory;
    EXPECT_EQ(dravix_module().get_class_object(CLSID_CoDravix, IID_IClassFactory, factory.put_void()), S_OK);
    return factory;
}

Ref<IUnknown> query(IUnknown* object, REFIID iid) {
    Ref<IUnknown> found;
    EXPECT_EQ(object->QueryInterface(iid, found.put_void()), S_OK);
    return found;
}

// An outer object for aggregation that counts its own references and forwards what it does not
// implement to the inner object, as a real aggregate would.
class CountingOuter final : public IUnknown {
  public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        ++queries;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *object = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        if (inner != nullptr) {
            return inner->QueryInterface(iid, object);
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }

    LONG refs = 1;
    int queries = 0;
    IUnknown* inner = nullptr;
};

class ObjectTest : public ComTest {
  protected:
    void SetUp() override {
        ASSERT_NE(dravix_module().handle, nullptr);
        ComTest::SetUp();
    }
};

TEST_F(ObjectTest, TheModuleComLoadsIsTheOneUnderTest) {
    Ref<IDravix> object = create_object();
    ASSERT_TRUE(object);
    EXPECT_EQ(GetModuleHandleW(dravix_dll_path()), dravix_module().handle);
}

TEST_F(ObjectTest, IdentityIsTheIDravixPointer) {
    Ref<IDravix> object = create_object();
    ASSERT_TRUE(object);
    EXPECT_REF(object.get(), 1);
    IUnknown* const identity = object.get();
    for (REFIID iid : {IID_IUnknown, IID_IDispatch, IID_IDravix}) {
        void* found = poisoned<void>();
        ASSERT_EQ(object->QueryInterface(iid, &found), S_OK);
        EXPECT_EQ(found, identity);
        EXPECT_REF(object.get(), 2);
        static_cast<IUnknown*>(found)->Release();
    }
    // The other interfaces are other pointers of the same object, each leading back to its identity.
    for (REFIID iid : {IID__IDravix, IID_ISupportErrorInfo, IID_IConnectionPointContainer, IID_IMarshal}) {
        Ref<IUnknown> other = query(object.get(), iid);
        ASSERT_TRUE(other);
        EXPECT_NE(other.get(), identity);
        EXPECT_REF(object.get(), 2);
        EXPECT_EQ(query(other.get(), IID_IUnknown).get(), identity);
        EXPECT_EQ(query(other.get(), IID_IDravix).get(), identity);
    }
    EXPECT_REF(object.get(), 1);
    EXPECT_EQ(object.detach()->Release(), 0u);
}

TEST_F(ObjectTest, OtherInterfacesAreRefused) {
    Ref<IDravix> object = create_object();
    ASSERT_TRUE(object);
    // The source interface is described, but not implemented; the rest are plausible guesses.
    for (REFIID iid : {IID_IConnectionPoint,
                       IID_IClassFactory,
                       IID_IPersist,
                       IID_IProvideClassInfo,
                       IID_IPersistStreamInit,
                       IID_IEnumConnectionPoints,
                       DIID__IDravixEvents,
                       unknown_iid}) {
        void* found = poisoned<void>();
        EXPECT_EQ(object->QueryInterface(iid, &found), E_NOINTERFACE);
        EXPECT_EQ(found, nullptr);
    }
    EXPECT_EQ(object->QueryInterface(IID_IDravix, nullptr), E_POINTER);
    EXPECT_REF(object.get(), 1);
}

TEST_F(ObjectTest, MarshalerIsTheFreeThreadedOne) {
    Ref<IDravix> object = create_object();
    ASSERT_TRUE(object);
    Ref<IMarshal> marshal;
    ASSERT_EQ(object->QueryInterface(IID_IMarshal, marshal.put_void()), S_OK);
    EXPECT_REF(object.get(), 2);
    marshal.reset();

    // Handed to a thread of another apartment, the object arrives as the very same pointer.
    IStream* stream = nullptr;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IDravix, object.get(), &stream), S_OK);
    void* received = nullptr;
    HRESULT unmarshaled = E_UNEXPECTED;
    LONG lines = 0;
    std::thread([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        unmarshaled = CoGetInterfaceAndReleaseStream(stream, IID_IDravix, &received);
        if (SUCCEEDED(unmarshaled)) {
            static_cast<IDravix*>(received)->get_lines(&lines);
            static_cast<IDravix*>(received)->Release();
        }
        CoUninitialize();
    }).join();
    EXPECT_EQ(unmarshaled, S_OK);
    EXPECT_EQ(received, static_cast<void*>(object.get()));
    EXPECT_EQ(lines, 128);
    EXPECT_REF(object.get(), 1);
}

TEST_F(ObjectTest, OnlyIDravixPromisesErrorInfo) {
    Ref<IDravix> object = create_object();
    ASSERT_TRUE(object);
    Ref<ISupportErrorInfo> support;
    ASSERT_EQ(object->QueryInterface(IID_ISupportErrorInfo, support.put_void()), S_OK);
    struct Row {
        const IID* iid;
        HRESULT answer;
    };
    const Row rows[] = {
        {&IID_IDravix, S_OK},
        {&IID__IDravix, S_FALSE},
        {&IID_IUnknown, S_FALSE},
        {&IID_IDispatch, S_FALSE},
        {&IID_IConnectionPointContainer, S_FALSE},
        {&GUID_NULL, S_FALSE},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(support->InterfaceSupportsErrorInfo(*row.iid), row.answer);
    }
}

TEST_F(ObjectTest, ConnectionPointContainerIsEmpty) {
    Ref<IDravix> object = create_object();
    ASSERT_TRUE(object);
    Ref<IConnectionPointContainer> container;
    ASSERT_EQ(object->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);

    for (REFIID iid : {DIID__IDravixEvents, IID_IPropertyNotifySink, IID_IDispatch, unknown_iid}) {
        IConnectionPoint* point = poisoned<IConnectionPoint>();
        EXPECT_EQ(container->FindConnectionPoint(iid, &point), CONNECT_E_NOCONNECTION);
        EXPECT_EQ(point, nullptr);
    }
    EXPECT_EQ(container->FindConnectionPoint(DIID__IDravixEvents, nullptr), E_POINTER);
    EXPECT_EQ(container->EnumConnectionPoints(nullptr), E_POINTER);

    Ref<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(points.put_poisoned()), S_OK);
    ASSERT_NE(points.get(), poisoned<IEnumConnectionPoints>());
    EXPECT_REF(points.get(), 1);
    IConnectionPoint* point = poisoned<IConnectionPoint>();
    ULONG fetched = 99;
    EXPECT_EQ(points->Next(1, &point, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(points->Next(1, &point, nullptr), S_FALSE);
    EXPECT_EQ(points->Next(0, &point, &fetched), S_OK);
    EXPECT_EQ(points->Next(2, &point, nullptr), E_POINTER);
    EXPECT_EQ(points->Skip(0), S_OK);
    EXPECT_EQ(points->Skip(1), S_FALSE);
    EXPECT_EQ(points->Reset(), S_OK);
    Ref<IEnumConnectionPoints> copy;
    ASSERT_EQ(points->Clone(copy.put()), S_OK);
    EXPECT_EQ(copy->Next(1, &point, &fetched), S_FALSE);
    EXPECT_EQ(points->Clone(nullptr), E_POINTER);
    EXPECT_EQ(query(points.get(), IID_IUnknown).get(), static_cast<IUnknown*>(points.get()));

    // An enumerator holds the module on its own, after its object is gone.
    container.reset();
    object.reset();
    EXPECT_EQ(can_unload_now(), S_FALSE);
    points.reset();
    EXPECT_EQ(can_unload_now(), S_FALSE);
    copy.reset();
    EXPECT_EQ(can_unload_now(), S_OK);
}

TEST_F(ObjectTest, CanUnloadNowFollowsEveryModuleLock) {
    // Nothing from earlier tests may still hold the module.
    EXPECT_EQ(can_unload_now(), S_OK);
    {
        Ref<IDravix> object = create_object();
        EXPECT_EQ(can_unload_now(), S_FALSE);
        Ref<IDravix> second = create_object();
        object.reset();
        EXPECT_EQ(can_unload_now(), S_FALSE);
    }
    EXPECT_EQ(can_unload_now(), S_OK);

    Ref<IClassFactory> factory = class_factory();
    ASSERT_TRUE(factory);
    EXPECT_EQ(can_unload_now(), S_FALSE);
    Ref<IClassFactory> again = class_factory();
    factory.reset();
    EXPECT_EQ(can_unload_now(), S_FALSE);
    EXPECT_EQ(again->LockServer(TRUE), S_OK);
    EXPECT_EQ(again->LockServer(TRUE), S_OK);
    again.reset();
    EXPECT_EQ(can_unload_now(), S_FALSE);
    // Any class-object pointer can drop the locks; take one and let it go at once.
    EXPECT_EQ(class_factory()->LockServer(FALSE), S_OK);
    EXPECT_EQ(can_unload_now(), S_FALSE);
    EXPECT_EQ(class_factory()->LockServer(FALSE), S_OK);
    EXPECT_EQ(can_unload_now(), S_OK);

    // An unmatched unlock changes nothing: the next object still holds the module.
    EXPECT_EQ(class_factory()->LockServer(FALSE), S_OK);
    EXPECT_EQ(can_unload_now(), S_OK);
    Ref<IDravix> object = create_object();
    EXPECT_EQ(can_unload_now(), S_FALSE);
    object.reset();
    EXPECT_EQ(can_unload_now(), S_OK);
}

TEST_F(ObjectTest, ClassObjectIsMadeOnceAndServesOnlyCoDravix) {
    Ref<IClassFactory> factory = class_factory();
    ASSERT_TRUE(factory);
    // The module keeps one reference of its own.
    EXPECT_REF(factory.get(), 2);
    Ref<IUnknown> unknown;
    ASSERT_EQ(dravix_module().get_class_object(CLSID_CoDravix, IID_IUnknown, unknown.put_void()), S_OK);
    EXPECT_EQ(unknown.get(), static_cast<IUnknown*>(factory.get()));
    EXPECT_EQ(query(factory.get(), IID_IUnknown).get(), unknown.get());

    void* found = poisoned<void>();
    EXPECT_EQ(dravix_module().get_class_object(CLSID_CoDravix, IID_IDravix, &found), E_NOINTERFACE);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(dravix_module().get_class_object(CLSID_CoDravix, IID_IClassFactory, nullptr), E_POINTER);
    for (REFCLSID clsid : {GUID_NULL, IID_IDravix, LIBID_DRAVIXLib, CLSID_InProcFreeMarshaler, unknown_iid}) {
        found = poisoned<void>();
        EXPECT_EQ(dravix_module().get_class_object(clsid, IID_IClassFactory, &found),
                  CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(found, nullptr);
    }
}

TEST_F(ObjectTest, CreateInstanceChecksItsArguments) {
    Ref<IClassFactory> factory = class_factory();
    ASSERT_TRUE(factory);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDravix, nullptr), E_POINTER);

    CountingOuter outer;
    void* found = poisoned<void>();
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IDravix, &found), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(outer.refs, 1);

    // A refused interface destroys the new object again: nothing holds the module afterwards.
    factory.reset();
    found = poisoned<void>();
    EXPECT_EQ(class_factory()->CreateInstance(nullptr, IID_IConnectionPoint, &found), E_NOINTERFACE);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(can_unload_now(), S_OK);

    Ref<IUnknown> unknown;
    ASSERT_EQ(class_factory()->CreateInstance(nullptr, IID_IUnknown, unknown.put_void()), S_OK);
    EXPECT_REF(unknown.get(), 1);
    EXPECT_EQ(query(unknown.get(), IID_IDravix).get(), unknown.get());
}

TEST_F(ObjectTest, AggregatedObjectDelegatesToItsOuter) {
    CountingOuter outer;
    Ref<IUnknown> inner;
    ASSERT_EQ(class_factory()->CreateInstance(&outer, IID_IUnknown, inner.put_void()), S_OK);
    outer.inner = inner.get();
    // The inner object, its marshaler included, holds no reference on the outer one.
    EXPECT_EQ(outer.refs, 1);
    EXPECT_NE(inner.get(), static_cast<IUnknown*>(&outer));
    EXPECT_REF(inner.get(), 1);
    EXPECT_EQ(can_unload_now(), S_FALSE);

    // The inner unknown answers IUnknown with itself and the rest from the object's table; what it
    // hands out counts on the outer object, as every interface's IUnknown is the outer one's.
    EXPECT_EQ(query(inner.get(), IID_IUnknown).get(), inner.get());
    IDravix* dravix = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IDravix, reinterpret_cast<void**>(&dravix)), S_OK);
    EXPECT_NE(static_cast<IUnknown*>(dravix), inner.get());
    EXPECT_EQ(outer.refs, 2);
    EXPECT_REF(inner.get(), 1);
    EXPECT_EQ(dravix->AddRef(), 3u);
    EXPECT_EQ(dravix->Release(), 2u);
    EXPECT_REF(inner.get(), 1);

    const int queries = outer.queries;
    EXPECT_EQ(query(dravix, IID_IUnknown).get(), static_cast<IUnknown*>(&outer));
    EXPECT_GT(outer.queries, queries);
    Ref<IUnknown> raw = query(dravix, IID__IDravix);
    ASSERT_TRUE(raw);
    EXPECT_EQ(outer.refs, 3);
    EXPECT_EQ(query(raw.get(), IID_IUnknown).get(), static_cast<IUnknown*>(&outer));
    raw.reset();
    EXPECT_EQ(outer.refs, 2);

    // The marshaler is aggregated on the outer object too.
    Ref<IUnknown> marshal = query(inner.get(), IID_IMarshal);
    ASSERT_TRUE(marshal);
    EXPECT_EQ(outer.refs, 3);
    EXPECT_EQ(query(marshal.get(), IID_IUnknown).get(), static_cast<IUnknown*>(&outer));
    marshal.reset();
    EXPECT_EQ(outer.refs, 2);

    // The object still works, and a refusal still records.
    LONG lines = 0;
    EXPECT_EQ(dravix->get_lines(&lines), S_OK);
    EXPECT_EQ(lines, 128);
    EXPECT_EQ(dravix->put_lines(0), E_INVALIDARG);
    EXPECT_RECORDED(msg::lines_not_positive);

    // The outer object gives back what it took, then releases the inner unknown: that is the end.
    EXPECT_EQ(dravix->Release(), 1u);
    EXPECT_REF(inner.get(), 1);
    outer.inner = nullptr;
    EXPECT_EQ(inner.detach()->Release(), 0u);
    EXPECT_EQ(outer.refs, 1);
    EXPECT_EQ(can_unload_now(), S_OK);
}

} // namespace
} // namespace dravix::test
