// Late binding through IDispatch: names and dispatch identifiers from the type library, and Invoke
// of gets, puts and methods, refusals arriving as DISP_E_EXCEPTION with the recorded message.
#include "com_test_support.h"
#include "catalogue.h"
#include "idravix_members.h"

#include <set>

namespace dravix::test {
namespace {

class Dispatch : public ObjectFixture {
  protected:
    // Invokes `dispid` with `arguments` (last argument first, as DISPPARAMS holds them).
    HRESULT invoke(DISPID dispid,
                   WORD flags,
                   std::vector<VARIANT> arguments,
                   VARIANT* result,
                   EXCEPINFO* exception = nullptr) {
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
        if (flags == DISPATCH_PROPERTYPUT) {
            params.rgdispidNamedArgs = &named;
            params.cNamedArgs = 1;
        }
        UINT argument_error = 0;
        return object_->Invoke(
            dispid, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, exception, &argument_error);
    }
};

VARIANT long_value(LONG value) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_I4;
    V_I4(&v) = value;
    return v;
}

TEST_F(Dispatch, TypeInfoIsThatOfIDravix) {
    UINT count = 99;
    EXPECT_EQ(object_->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(object_->GetTypeInfoCount(nullptr), E_POINTER);

    // Any locale finds the library, which is registered for 0x409 only. The first call of the
    // process loads it, so a foreign locale comes first.
    for (LCID lcid : {LCID(0x0407), LOCALE_USER_DEFAULT, LOCALE_SYSTEM_DEFAULT, LCID(0), LCID(0x0409)}) {
        SCOPED_TRACE(::testing::Message() << "lcid " << lcid);
        Ref<ITypeInfo> info;
        ASSERT_EQ(object_->GetTypeInfo(0, lcid, info.put_poisoned()), S_OK);
        TYPEATTR* attributes = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
        EXPECT_TRUE(IsEqualGUID(attributes->guid, IID_IDravix));
        info->ReleaseTypeAttr(attributes);
    }
    ITypeInfo* info = poisoned<ITypeInfo>();
    EXPECT_EQ(object_->GetTypeInfo(1, 0x0409, &info), DISP_E_BADINDEX);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(object_->GetTypeInfo(0, 0x0409, nullptr), E_POINTER);
}

TEST_F(Dispatch, EveryMemberNameGivesItsDispatchIdentifier) {
    std::set<std::wstring> seen;
    for (const DispatchMember& member : idravix_members) {
        if (!seen.insert(member.name).second) {
            continue; // a put after its get
        }
        SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(std::wstring(member.name)));
        LPOLESTR name = const_cast<LPOLESTR>(member.name);
        DISPID dispid = -12345;
        EXPECT_EQ(object_->GetIDsOfNames(IID_NULL, &name, 1, 0x0409, &dispid), S_OK);
        EXPECT_EQ(dispid, member.dispid);
    }
    EXPECT_EQ(seen.size(), 35u);

    LPOLESTR unknown = const_cast<LPOLESTR>(L"_get_horzflow"); // a raw member: not late-bound
    DISPID dispid = 0;
    EXPECT_EQ(object_->GetIDsOfNames(IID_NULL, &unknown, 1, 0x0409, &dispid), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(dispid, DISPID_UNKNOWN);
    LPOLESTR lines = const_cast<LPOLESTR>(L"lines");
    EXPECT_EQ(object_->GetIDsOfNames(IID_IDravix, &lines, 1, 0x0409, &dispid), DISP_E_UNKNOWNINTERFACE);
}

TEST_F(Dispatch, InvokeReachesGetsPutsAndMethods) {
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(invoke(1, DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(V_VT(&result), VT_I4);
    EXPECT_EQ(V_I4(&result), 128);

    EXPECT_EQ(invoke(1, DISPATCH_PROPERTYPUT, {long_value(64)}, nullptr), S_OK);
    LONG lines = 0;
    EXPECT_EQ(object_->get_lines(&lines), S_OK);
    EXPECT_EQ(lines, 64);

    // The type information converts arguments: a double for a float, a string for a mode.
    VARIANT grad;
    VariantInit(&grad);
    V_VT(&grad) = VT_R8;
    V_R8(&grad) = 0.25;
    EXPECT_EQ(invoke(24, DISPATCH_PROPERTYPUT, {grad}, nullptr), S_OK);
    float value = 0.0f;
    EXPECT_EQ(object_->get_minvalidgrad(&value), S_OK);
    EXPECT_EQ(value, 0.25f);
    VARIANT mode;
    VariantInit(&mode);
    V_VT(&mode) = VT_BSTR;
    V_BSTR(&mode) = SysAllocString(L"batch");
    EXPECT_EQ(invoke(3, DISPATCH_PROPERTYPUT, {mode}, nullptr), S_OK);
    VariantClear(&mode);

    ASSERT_EQ(invoke(5, DISPATCH_METHOD, {}, &result), S_OK);
    EXPECT_EQ(V_VT(&result), VT_BSTR);
    EXPECT_EQ(std::wstring(V_BSTR(&result)), L"recursive\nbatch\n");
    VariantClear(&result);

    EXPECT_EQ(invoke(7, DISPATCH_METHOD, {}, nullptr), S_OK);
    // Now created: the vtable sees what the late-bound call did.
    EXPECT_EQ(object_->put_computation_mode(Bstr(L"all").get()), E_FAIL);
    EXPECT_RECORDED(msg::mode_while_created);
}

TEST_F(Dispatch, RefusalsArriveAsExceptionsWithTheMessage) {
    struct Case {
        DISPID dispid;
        WORD flags;
        LONG argument;
        HRESULT code;
        const char* message;
    };
    const Case cases[] = {
        {2, DISPATCH_PROPERTYPUT, 6, E_INVALIDARG, msg::columns_not_multiple_of_4},
        {1, DISPATCH_PROPERTYPUT, 0, E_INVALIDARG, msg::lines_not_positive},
        {7, DISPATCH_METHOD, 0, E_FAIL, msg::already_initialized},
    };
    ASSERT_EQ(object_->create_dravix(), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "dispid " << c.dispid);
        EXCEPINFO exception{};
        std::vector<VARIANT> arguments;
        if (c.flags == DISPATCH_PROPERTYPUT) {
            arguments.push_back(long_value(c.argument));
        }
        EXPECT_EQ(invoke(c.dispid, c.flags, arguments, nullptr, &exception), DISP_E_EXCEPTION);
        const Exception thrown = take_exception(exception);
        EXPECT_EQ(thrown.scode, c.code);
        EXPECT_EQ(thrown.description, widen(c.message));
        EXPECT_EQ(thrown.source, L"Dravix.CoDravix.1");
    }
}

} // namespace
} // namespace dravix::test
