// Late binding through IDispatch: names and dispatch identifiers from the type library, and Invoke
// of gets, puts and methods, refusals arriving as DISP_E_EXCEPTION with the recorded message.
#include "com_test_support.h"
#include "catalogue.h"
#include "idravix_members.h"

#include <set>
#include <vector>

namespace dravix::test {
namespace {

// Drives the fixture's object through IDispatch, while the tests use its vtable methods to set up
// state and to confirm what a late-bound call did.
class Dispatch : public ObjectFixture {
  protected:
    // Invokes `dispid` with `arguments` (last argument first, as DISPPARAMS holds them).
    HRESULT invoke(DISPID dispid,
                   WORD flags,
                   std::vector<VARIANT> arguments,
                   VARIANT* result,
                   EXCEPINFO* exception = nullptr) {
        // A property put must pass its value as an argument named DISPID_PROPERTYPUT. The
        // DISPPARAMS only points at this local and at the argument vector, both of which outlive
        // the call.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
        // The flags are compared whole, so a put flag combined with another bit would go out
        // without the named argument.
        if (flags == DISPATCH_PROPERTYPUT) {
            params.rgdispidNamedArgs = &named;
            params.cNamedArgs = 1;
        }
        UINT argument_error = 0;
        return object_->Invoke(
            dispid, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, exception, &argument_error);
    }
};

// A VT_I4 value owns no memory, so these VARIANTs can be copied freely and need no VariantClear.
VARIANT long_value(LONG value) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_I4;
    V_I4(&v) = value;
    return v;
}

TEST_F(Dispatch, TypeInfoIsThatOfIDravix) {
    // Starts at a wrong value, so a call that returns S_OK without writing the count is caught.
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
        // The attributes belong to the type info and must go back to it before info releases its
        // reference.
        info->ReleaseTypeAttr(attributes);
    }
    // Only index 0 exists, as the count of 1 says. The poison shows that a refused call still has
    // to set the pointer to null.
    ITypeInfo* info = poisoned<ITypeInfo>();
    EXPECT_EQ(object_->GetTypeInfo(1, 0x0409, &info), DISP_E_BADINDEX);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(object_->GetTypeInfo(0, 0x0409, nullptr), E_POINTER);
}

// Walks the member table and asks the object for each distinct name once, since a property's get
// and put share one name and one identifier.
TEST_F(Dispatch, EveryMemberNameGivesItsDispatchIdentifier) {
    std::set<std::wstring> seen;
    for (const DispatchMember& member : idravix_members) {
        if (!seen.insert(member.name).second) {
            continue; // a put after its get
        }
        SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(std::wstring(member.name)));
        // GetIDsOfNames takes pointers to non-const strings, although the name is input only.
        LPOLESTR name = const_cast<LPOLESTR>(member.name);
        // An identifier the test does not expect from the table, so an output left unwritten shows
        // up as a mismatch.
        DISPID dispid = -12345;
        EXPECT_EQ(object_->GetIDsOfNames(IID_NULL, &name, 1, 0x0409, &dispid), S_OK);
        EXPECT_EQ(dispid, member.dispid);
    }
    // Counts distinct names, not table rows: adding a put to an existing property leaves it at 35,
    // while a new name changes it.
    EXPECT_EQ(seen.size(), 35u);

    LPOLESTR unknown = const_cast<LPOLESTR>(L"_get_horzflow"); // a raw member: not late-bound
    // Zero differs from DISPID_UNKNOWN, which is -1, so the check below proves that the failed
    // lookup wrote its output.
    DISPID dispid = 0;
    EXPECT_EQ(object_->GetIDsOfNames(IID_NULL, &unknown, 1, 0x0409, &dispid), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(dispid, DISPID_UNKNOWN);
    LPOLESTR lines = const_cast<LPOLESTR>(L"lines");
    // The interface argument of GetIDsOfNames is reserved and must be IID_NULL; a known name does
    // not excuse any other value.
    EXPECT_EQ(object_->GetIDsOfNames(IID_IDravix, &lines, 1, 0x0409, &dispid), DISP_E_UNKNOWNINTERFACE);
}

// Each late-bound write is checked through the vtable or a later call, so the test shows that both
// routes reach the same object state. The steps depend on their order: the mode is set before the
// create, after which mode changes are refused.
TEST_F(Dispatch, InvokeReachesGetsPutsAndMethods) {
    VARIANT result;
    VariantInit(&result);
    // Identifier 1 is the lines property, still at its initial 128.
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
    // 0.25 is exact in both double and float, so the conversion loses nothing and an exact
    // comparison holds.
    EXPECT_EQ(value, 0.25f);
    VARIANT mode;
    VariantInit(&mode);
    V_VT(&mode) = VT_BSTR;
    V_BSTR(&mode) = SysAllocString(L"batch");
    EXPECT_EQ(invoke(3, DISPATCH_PROPERTYPUT, {mode}, nullptr), S_OK);
    // The vector held a bitwise copy of this VARIANT, sharing its BSTR. The caller still owns an
    // argument after Invoke, so the string is freed once, here.
    VariantClear(&mode);

    ASSERT_EQ(invoke(5, DISPATCH_METHOD, {}, &result), S_OK);
    EXPECT_EQ(V_VT(&result), VT_BSTR);
    EXPECT_EQ(std::wstring(V_BSTR(&result)), L"recursive\nbatch\n");
    // The returned BSTR belongs to the caller and is freed before the test moves on.
    VariantClear(&result);

    EXPECT_EQ(invoke(7, DISPATCH_METHOD, {}, nullptr), S_OK);
    // Now created: the vtable sees what the late-bound call did.
    EXPECT_EQ(object_->put_computation_mode(Bstr(L"all").get()), E_FAIL);
    // A refusal through the vtable is left in the thread's error object, unlike the late-bound
    // ones, which arrive in an EXCEPINFO.
    EXPECT_RECORDED(msg::mode_while_created);
}

// Invoke itself answers DISP_E_EXCEPTION in every case; the member's own HRESULT travels in the
// scode, beside its message and source.
TEST_F(Dispatch, RefusalsArriveAsExceptionsWithTheMessage) {
    struct Case {
        DISPID dispid;
        WORD flags;
        // Passed for puts only; the method row's 0 is a filler.
        LONG argument;
        HRESULT code;
        const char* message;
    };
    const Case cases[] = {
        {2, DISPATCH_PROPERTYPUT, 6, E_INVALIDARG, msg::columns_not_multiple_of_4},
        {1, DISPATCH_PROPERTYPUT, 0, E_INVALIDARG, msg::lines_not_positive},
        {7, DISPATCH_METHOD, 0, E_FAIL, msg::already_initialized},
    };
    // Creating the object first is what makes the late-bound create in the last row a refusal. The
    // two puts are refused for their values: 6 is not a multiple of 4, and 0 is not positive.
    ASSERT_EQ(object_->create_dravix(), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "dispid " << c.dispid);
        // Zeroed so that its string pointers are null, and take_exception stays valid even if the
        // call fills nothing in.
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

// One malformed (or, for contrast, well-formed) late-bound call and the standard answer to it.
struct MalformedCall {
    // Names the row in the failure trace, since the rows share one loop.
    const char* what;
    DISPID dispid;
    WORD flags;
    std::vector<VARIANT> arguments; // last argument first, as DISPPARAMS holds them
    std::vector<DISPID> named;      // the DISPIDs of the first arguments
    // What Invoke itself returns; DISP_E_EXCEPTION means the call got as far as the member, which
    // then refused it.
    HRESULT expected;
    UINT argument_error; // checked for DISP_E_PARAMNOTFOUND only
};

// A VT_EMPTY argument fills a parameter slot without being usable data, so a well-formed
// process_data call carrying it ends in the member's own refusal.
VARIANT empty_value() {
    VARIANT v;
    VariantInit(&v);
    return v;
}

// The same answers Windows documents for IDispatch::Invoke; our Invoke checks these before the type
// information does the rest, because Wine's type-library Invoke lets several of them through.
TEST_F(Dispatch, MalformedCallsGetTheStandardAnswers) {
    ASSERT_EQ(object_->create_dravix(), S_OK);
    constexpr DISPID process_data = 9;
    constexpr DISPID create_dravix = 7;
    constexpr DISPID lines = 1;
    constexpr DISPID timederiv = 10;
    // Sets undefined bits along with the four valid ones; the method bit among them must not be
    // enough for the call to go through.
    constexpr WORD all_flags = 0xFFFF;
    const VARIANT none = empty_value();
    // The rows also fix which answer wins. A put with two values and one name is a count error,
    // while one name with no arguments is E_INVALIDARG, because the names cannot outnumber the
    // arguments. The VARIANTs here must own no memory: each row is copied bitwise and no argument
    // is ever cleared.
    const MalformedCall calls[] = {
        // Argument counts.
        {"process_data without its argument", process_data, DISPATCH_METHOD, {}, {}, DISP_E_BADPARAMCOUNT, 0},
        {"process_data with two arguments",
         process_data,
         DISPATCH_METHOD,
         {none, none},
         {},
         DISP_E_BADPARAMCOUNT,
         0},
        {"create_dravix with an argument",
         create_dravix,
         DISPATCH_METHOD,
         {none},
         {},
         DISP_E_BADPARAMCOUNT,
         0},
        {"a get with an argument", lines, DISPATCH_PROPERTYGET, {long_value(4)}, {}, DISP_E_BADPARAMCOUNT, 0},
        {"a put with two values",
         lines,
         DISPATCH_PROPERTYPUT,
         {long_value(4), long_value(8)},
         {DISPID_PROPERTYPUT},
         DISP_E_BADPARAMCOUNT,
         0},
        // Named arguments.
        {"process_data with a named DISPID_PROPERTYPUT argument",
         process_data,
         DISPATCH_METHOD,
         {none},
         {DISPID_PROPERTYPUT},
         DISP_E_PARAMNOTFOUND,
         0},
        {"process_data with a named argument of no parameter",
         process_data,
         DISPATCH_METHOD,
         {none},
         {1},
         DISP_E_PARAMNOTFOUND,
         0},
        {"a put whose value is named as parameter 0",
         lines,
         DISPATCH_PROPERTYPUT,
         {long_value(4)},
         {0},
         DISP_E_PARAMNOTFOUND,
         0},
        {"a put without the named value",
         lines,
         DISPATCH_PROPERTYPUT,
         {long_value(4)},
         {},
         DISP_E_PARAMNOTFOUND,
         0},
        {"more names than arguments", create_dravix, DISPATCH_METHOD, {}, {0}, E_INVALIDARG, 0},
        // Flags.
        {"process_data with every flag bit", process_data, all_flags, {none}, {}, DISP_E_MEMBERNOTFOUND, 0},
        {"process_data with no flag", process_data, 0, {none}, {}, DISP_E_MEMBERNOTFOUND, 0},
        {"process_data as a property get",
         process_data,
         DISPATCH_PROPERTYGET,
         {none},
         {},
         DISP_E_MEMBERNOTFOUND,
         0},
        {"a put of a read-only property",
         timederiv,
         DISPATCH_PROPERTYPUT,
         {none},
         {DISPID_PROPERTYPUT},
         DISP_E_MEMBERNOTFOUND,
         0},
        {"a put by reference of a value property",
         lines,
         DISPATCH_PROPERTYPUTREF,
         {long_value(4)},
         {DISPID_PROPERTYPUT},
         DISP_E_MEMBERNOTFOUND,
         0},
        // Members.
        {"a DISPID no member has", 999, DISPATCH_METHOD, {}, {}, DISP_E_MEMBERNOTFOUND, 0},
        {"DISPID_UNKNOWN", DISPID_UNKNOWN, DISPATCH_METHOD, {}, {}, DISP_E_MEMBERNOTFOUND, 0},
        {"the restricted QueryInterface",
         0x60000000,
         DISPATCH_METHOD,
         {long_value(0), long_value(0)},
         {},
         DISP_E_MEMBERNOTFOUND,
         0},
        {"the restricted Invoke", 0x60010003, DISPATCH_METHOD, {}, {}, DISP_E_MEMBERNOTFOUND, 0},
        // Well-formed, for contrast: the argument is refused by the member itself.
        {"process_data with its argument named as parameter 0",
         process_data,
         DISPATCH_METHOD,
         {none},
         {0},
         DISP_E_EXCEPTION,
         0},
        {"process_data as a method or a get, as scripts call it",
         process_data,
         DISPATCH_METHOD | DISPATCH_PROPERTYGET,
         {none},
         {},
         DISP_E_EXCEPTION,
         0},
        {"a get as a method or a get", lines, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, {}, S_OK, 0},
        {"a put with its named value",
         lines,
         DISPATCH_PROPERTYPUT,
         {long_value(0)},
         {DISPID_PROPERTYPUT},
         DISP_E_EXCEPTION,
         0},
    };
    for (const MalformedCall& call : calls) {
        SCOPED_TRACE(call.what);
        // Copied because DISPPARAMS holds non-const pointers and the table is const.
        std::vector<VARIANT> arguments = call.arguments;
        std::vector<DISPID> named = call.named;
        // An empty vector's data() may be non-null, so empty lists are passed explicitly as null
        // with a count of zero.
        DISPPARAMS params{arguments.empty() ? nullptr : arguments.data(),
                          named.empty() ? nullptr : named.data(),
                          static_cast<UINT>(arguments.size()),
                          static_cast<UINT>(named.size())};
        VARIANT result;
        VariantInit(&result);
        EXCEPINFO exception{};
        // The rows expecting DISP_E_PARAMNOTFOUND want index 0, so a non-zero start proves that
        // Invoke wrote it.
        UINT argument_error = 12345;
        // Read afresh for each row, so a change made by one call is not blamed on the next.
        const LONG before = [&] {
            LONG value = 0;
            object_->get_lines(&value);
            return value;
        }();
        const HRESULT hr = object_->Invoke(
            call.dispid, IID_NULL, 0x0409, call.flags, &params, &result, &exception, &argument_error);
        EXPECT_EQ(hr, call.expected) << hresult_text(hr);
        if (call.expected == DISP_E_PARAMNOTFOUND) {
            EXPECT_EQ(argument_error, call.argument_error);
        }
        // Tests the actual result, not the expected one, so the exception's strings are freed even
        // when a row fails.
        if (hr == DISP_E_EXCEPTION) {
            take_exception(exception);
        }
        VariantClear(&result);
        LONG after = 0;
        object_->get_lines(&after);
        // Calls that reach the member are left out. In the others an accepted put would show: the
        // rows passing 4 would change lines from its present value.
        if (call.expected != DISP_E_EXCEPTION && call.expected != S_OK) {
            EXPECT_EQ(after, before) << "a refused call changed a property";
        }
    }
}

// Each call gives Invoke a null pointer where its counts or the call itself promise data.
// E_INVALIDARG must come from checking the pointers, since reading through them would crash the
// test program.
TEST_F(Dispatch, MalformedParametersAreRefusedBeforeTheyAreRead) {
    VARIANT result;
    VariantInit(&result);
    UINT argument_error = 0;
    EXPECT_EQ(object_->Invoke(
                  1, IID_NULL, 0x0409, DISPATCH_PROPERTYGET, nullptr, &result, nullptr, &argument_error),
              E_INVALIDARG);
    // Counts that claim arrays the caller did not pass.
    DISPPARAMS no_arguments{nullptr, nullptr, 1, 0};
    EXPECT_EQ(
        object_->Invoke(1, IID_NULL, 0x0409, DISPATCH_PROPERTYPUT, &no_arguments, nullptr, nullptr, nullptr),
        E_INVALIDARG);
    // 8 is an acceptable number of lines, which leaves the missing name array as the reason for
    // refusal: the count says one name, the pointer is null.
    VARIANT value = long_value(8);
    DISPPARAMS no_names{&value, nullptr, 1, 1};
    EXPECT_EQ(
        object_->Invoke(1, IID_NULL, 0x0409, DISPATCH_PROPERTYPUT, &no_names, nullptr, nullptr, nullptr),
        E_INVALIDARG);
    LONG lines = 0;
    EXPECT_EQ(object_->get_lines(&lines), S_OK);
    // Still the initial value, so neither refused put wrote anything, the one carrying a real 8
    // included.
    EXPECT_EQ(lines, 128);
}

} // namespace
} // namespace dravix::test
