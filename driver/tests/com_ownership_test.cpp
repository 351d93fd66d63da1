// The owners seqrun holds its COM state through: ComPtr's reference counting against an object that
// counts its own, and ComInitialization against Wine's real COM runtime, on threads of their own so that
// no other test's apartment is involved.
#include <windows.h>
#include <objbase.h>

#include "com_initialization.h"
#include "com_ptr.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>

namespace dravix::driver {
namespace {

// An object that starts with one reference, the one a ComPtr is given.
struct CountedObject : IUnknown {
    ULONG references = 1;
    int releases = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override {
        ++releases;
        return --references;
    }
};

// Hands `object`'s reference to `pointer` as a creating call does.
void give(ComPtr<IUnknown>& pointer, CountedObject& object) {
    *pointer.put_void() = static_cast<IUnknown*>(&object);
}

TEST(ComPtr, ReleasesItsReferenceOnceWhenDestroyed) {
    CountedObject object;
    {
        ComPtr<IUnknown> pointer;
        give(pointer, object);
        EXPECT_EQ(pointer.get(), static_cast<IUnknown*>(&object));
        EXPECT_EQ(object.releases, 0);
    }
    EXPECT_EQ(object.releases, 1);
    EXPECT_EQ(object.references, 0u);
}

TEST(ComPtr, ResetReleasesAndEmpties) {
    CountedObject object;
    ComPtr<IUnknown> pointer;
    give(pointer, object);
    pointer.reset();
    EXPECT_FALSE(pointer);
    EXPECT_EQ(object.releases, 1);
    pointer.reset();
    EXPECT_EQ(object.releases, 1);
}

TEST(ComPtr, PutReleasesWhatItHeld) {
    CountedObject first;
    CountedObject second;
    ComPtr<IUnknown> pointer;
    give(pointer, first);
    void** slot = pointer.put_void();
    EXPECT_EQ(first.releases, 1);
    EXPECT_EQ(*slot, nullptr);
    *slot = static_cast<IUnknown*>(&second);
    EXPECT_EQ(second.releases, 0);
}

TEST(ComPtr, MovesHandTheReferenceOverUncounted) {
    CountedObject first;
    CountedObject second;
    ComPtr<IUnknown> source;
    give(source, first);
    ComPtr<IUnknown> moved(std::move(source));
    EXPECT_FALSE(source);
    EXPECT_EQ(first.references, 1u);

    ComPtr<IUnknown> target;
    give(target, second);
    target = std::move(moved); // gives back `second`, takes `first`
    EXPECT_EQ(second.releases, 1);
    EXPECT_EQ(first.releases, 0);
    target.reset();
    EXPECT_EQ(first.releases, 1);
    EXPECT_EQ(first.references, 0u);
}

bool com_initialized() {
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    return SUCCEEDED(CoGetApartmentType(&type, &qualifier));
}

template <typename Body>
void on_own_thread(Body body) {
    std::thread thread(body);
    thread.join();
}

TEST(ComInitialization, PairsEachSuccessOnceIncludingAlreadyInitialized) {
    on_own_thread([] {
        EXPECT_FALSE(com_initialized());
        {
            ComInitialization outer(COINIT_MULTITHREADED);
            EXPECT_EQ(outer.result(), S_OK);
            {
                ComInitialization inner(COINIT_MULTITHREADED);
                EXPECT_EQ(inner.result(), S_FALSE);
                inner.uninitialize();
            } // the destructor owes nothing more
            EXPECT_TRUE(com_initialized());
        }
        EXPECT_FALSE(com_initialized());
    });
}

TEST(ComInitialization, LeavesAFailedCallUnpaired) {
    on_own_thread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        {
            ComInitialization other_model(COINIT_MULTITHREADED);
            EXPECT_EQ(other_model.result(), RPC_E_CHANGED_MODE);
            EXPECT_FALSE(other_model.succeeded());
        }
        EXPECT_TRUE(com_initialized());
        CoUninitialize();
        EXPECT_FALSE(com_initialized());
    });
}

} // namespace
} // namespace dravix::driver
