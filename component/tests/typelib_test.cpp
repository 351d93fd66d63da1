// The type library stored in the module, read back with LoadTypeLib: the library, its four type
// descriptions in order, and every member of both interfaces.
#include "com_test_support.h"
#include "idravix_members.h"

namespace dravix::test {
namespace {

// MEMBERID_NIL in place of a member id asks for the name and help string of the type itself. A
// failed call is recorded without ending the test, so the caller's own comparison still runs. A
// null help pointer skips the help string, as the base-type checks do.
std::wstring documentation(ITypeInfo* info, MEMBERID member, std::wstring* help) {
    Bstr name;
    Bstr doc;
    EXPECT_EQ(info->GetDocumentation(member, name.put(), doc.put(), nullptr, nullptr), S_OK);
    if (help != nullptr) {
        *help = doc.str();
    }
    return name.str();
}

// The names GetNames gives for a member: its own, then its parameters'.
std::vector<std::wstring> names_of(ITypeInfo* info, MEMBERID member) {
    // Four entries are more than the members here need: each has its own name and at most one
    // parameter name. GetNames never writes more than the size it is given and reports how many it
    // filled in count.
    BSTR names[4] = {};
    UINT count = 0;
    EXPECT_EQ(info->GetNames(member, names, 4, &count), S_OK);
    std::vector<std::wstring> result;
    for (UINT i = 0; i < count; ++i) {
        // The caller owns every BSTR that GetNames returns, so each is copied by its stored length
        // and then freed. Leaving out the free would leak one string per name.
        result.emplace_back(names[i], SysStringLen(names[i]));
        SysFreeString(names[i]);
    }
    return result;
}

// Gives each test a freshly loaded library and access to its type descriptions by position. The
// tests rely on the order that TypeDescriptionsInOrder checks: 0 is the event interface, 1 the
// coclass, 2 the dual interface and 3 the raw one. Moving a type in the library therefore means
// changing the indexes passed to info() as well.
class TypeLibrary : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so the bodies use library_
    // without checking it.
    void SetUp() override { ASSERT_EQ(LoadTypeLib(dravix_dll_path(), library_.put()), S_OK); }

    // A failed lookup is only recorded here and the empty reference is returned. Callers assert on
    // the result before using it.
    Ref<ITypeInfo> info(UINT index) {
        Ref<ITypeInfo> found;
        EXPECT_EQ(library_->GetTypeInfo(index, found.put()), S_OK);
        return found;
    }

    Ref<ITypeLib> library_;
};

// The expected platform follows the pointer size of the test itself, since a process can load only
// a DLL of its own bitness: 8-byte pointers expect SYS_WIN64, 4-byte ones SYS_WIN32.
constexpr SYSKIND this_syskind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;

TEST_F(TypeLibrary, LibraryAttributes) {
    TLIBATTR* attributes = nullptr;
    // The attribute block belongs to the library and must go back through ReleaseTLibAttr. The
    // checks in between are EXPECTs, which do not return early, so the release is reached even
    // when one of them fails.
    ASSERT_EQ(library_->GetLibAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, LIBID_DRAVIXLib)) << guid_text(attributes->guid);
    EXPECT_EQ(attributes->lcid, 0x0409u);
    EXPECT_EQ(attributes->wMajorVerNum, 1);
    EXPECT_EQ(attributes->wMinorVerNum, 0);
    EXPECT_EQ(attributes->syskind, this_syskind);
    library_->ReleaseTLibAttr(attributes);

    Bstr name;
    Bstr help;
    // Index -1 selects the documentation of the library itself; indexes from 0 up select its
    // types.
    ASSERT_EQ(library_->GetDocumentation(-1, name.put(), help.put(), nullptr, nullptr), S_OK);
    EXPECT_EQ(name.str(), L"DRAVIXLib");
    EXPECT_EQ(help.str(), L"Dravix 1.0 Type Library");
}

TEST_F(TypeLibrary, TypeDescriptionsInOrder) {
    // Of the 50 functions expected for IDravix, seven are IDispatch's, which leaves 43 of its own.
    // The 17 of _IDravix leave out IUnknown's three, because that description is not a dispatch
    // view.
    struct Row {
        const wchar_t* name;
        TYPEKIND kind;
        WORD flags;
        const GUID* guid;
        const wchar_t* help;
        WORD functions;
        const wchar_t* base; // the one implemented type of an interface
    };
    // Columns: name, kind, flags, GUID, help string, function count. Keep in type-library order.
    // The dual interface shows here as its dispatch view (IDispatch's seven members and its own);
    // its vtable view, kind interface and OLE-automation compatible, is checked below.
    const Row rows[] = {
        {L"_IDravixEvents",
         TKIND_DISPATCH,
         TYPEFLAG_FDISPATCHABLE,
         &DIID__IDravixEvents,
         L"_IDravixEvents Interface",
         0,
         L"IDispatch"},
        {L"CoDravix", TKIND_COCLASS, TYPEFLAG_FCANCREATE, &CLSID_CoDravix, L"CoDravix Class", 0, nullptr},
        {L"IDravix",
         TKIND_DISPATCH,
         TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE,
         &IID_IDravix,
         L"IDravix Interface",
         50,
         L"IDispatch"},
        {L"_IDravix", TKIND_INTERFACE, 0, &IID__IDravix, L"_IDravix Interface", 17, L"IUnknown"},
    };
    // This has to be fatal: the loop uses one index for both the library and the rows, so a
    // missing type would shift or break every later comparison.
    ASSERT_EQ(library_->GetTypeInfoCount(), std::size(rows));
    for (UINT index = 0; index < std::size(rows); ++index) {
        const Row& row = rows[index];
        SCOPED_TRACE(::testing::Message() << "type " << index);
        // TKIND_MAX is the kind of no real type, so a call that fails without writing the value
        // cannot pass the comparison below.
        TYPEKIND kind = TKIND_MAX;
        EXPECT_EQ(library_->GetTypeInfoType(index, &kind), S_OK);
        EXPECT_EQ(kind, row.kind);
        Ref<ITypeInfo> type = info(index);
        ASSERT_TRUE(type);
        std::wstring help;
        EXPECT_EQ(documentation(type.get(), MEMBERID_NIL, &help), row.name);
        EXPECT_EQ(help, row.help);
        TYPEATTR* attributes = nullptr;
        ASSERT_EQ(type->GetTypeAttr(&attributes), S_OK);
        EXPECT_EQ(attributes->typekind, row.kind);
        EXPECT_EQ(attributes->wTypeFlags, row.flags);
        EXPECT_TRUE(IsEqualGUID(attributes->guid, *row.guid)) << guid_text(attributes->guid);
        EXPECT_EQ(attributes->cFuncs, row.functions);
        EXPECT_EQ(attributes->cVars, 0);
        type->ReleaseTypeAttr(attributes);
        // The import of the base from stdole2.tlb must resolve (widl's fault left it pointing nowhere).
        if (row.base != nullptr) {
            // Implemented type 0 of an interface is its base. The HREFTYPE is a handle that has
            // meaning only to the type description that gave it, so the same object must resolve
            // it.
            HREFTYPE reference = 0;
            ASSERT_EQ(type->GetRefTypeOfImplType(0, &reference), S_OK);
            Ref<ITypeInfo> base;
            ASSERT_EQ(type->GetRefTypeInfo(reference, base.put()), S_OK);
            EXPECT_EQ(documentation(base.get(), MEMBERID_NIL, nullptr), row.base);
        }
    }
}

TEST_F(TypeLibrary, CoclassListsItsInterfacesInOrder) {
    Ref<ITypeInfo> coclass = info(1);
    ASSERT_TRUE(coclass);
    struct Row {
        const wchar_t* name;
        // The default flag appears twice because a coclass has one default for incoming calls and
        // another for events; FSOURCE marks the interface that the object calls rather than
        // implements.
        INT flags;
    };
    const Row rows[] = {
        {L"IDravix", IMPLTYPEFLAG_FDEFAULT},
        {L"_IDravix", 0},
        {L"_IDravixEvents", IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE},
    };
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&attributes), S_OK);
    // A wrong count does not stop the test. If the coclass lists too few types, the fatal check on
    // the reference ends the loop at the first missing one.
    EXPECT_EQ(attributes->cImplTypes, std::size(rows));
    coclass->ReleaseTypeAttr(attributes);
    for (UINT index = 0; index < std::size(rows); ++index) {
        SCOPED_TRACE(::testing::Message() << "implemented type " << index);
        // Starts at -1 because 0 is a valid expected value, the one for _IDravix; a failed call
        // must not look like a match.
        INT flags = -1;
        EXPECT_EQ(coclass->GetImplTypeFlags(index, &flags), S_OK);
        EXPECT_EQ(flags, rows[index].flags);
        HREFTYPE reference = 0;
        ASSERT_EQ(coclass->GetRefTypeOfImplType(index, &reference), S_OK);
        Ref<ITypeInfo> implemented;
        ASSERT_EQ(coclass->GetRefTypeInfo(reference, implemented.put()), S_OK);
        EXPECT_EQ(documentation(implemented.get(), MEMBERID_NIL, nullptr), rows[index].name);
    }
}

// The vtable view of the dual interface: IDispatch's seven slots, then the members in slot order.
TEST_F(TypeLibrary, IDravixMembersHaveTheirSlotsIdsAndNames) {
    Ref<ITypeInfo> dispatch = info(2);
    ASSERT_TRUE(dispatch);
    HREFTYPE reference = 0;
    // On a dual interface, index -1 asks the dispatch view for its partner, the vtable view. Index
    // 0 would give the base interface instead.
    ASSERT_EQ(dispatch->GetRefTypeOfImplType(-1, &reference), S_OK);
    Ref<ITypeInfo> vtable;
    ASSERT_EQ(dispatch->GetRefTypeInfo(reference, vtable.put()), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(vtable->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->typekind, TKIND_INTERFACE);
    EXPECT_EQ(attributes->wTypeFlags, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, IID_IDravix));
    EXPECT_EQ(attributes->cFuncs, std::size(idravix_members));
    // The table has 50 slots in all, while cFuncs in this view counts only the interface's own
    // functions. On a 64-bit build the size is 400 bytes, on a 32-bit build 200.
    EXPECT_EQ(attributes->cbSizeVft, 50 * sizeof(void*));
    // Copied out because the attribute block may not be read once it has been released.
    const WORD functions = attributes->cFuncs;
    vtable->ReleaseTypeAttr(attributes);
    // Its base is IDispatch.
    ASSERT_EQ(vtable->GetRefTypeOfImplType(0, &reference), S_OK);
    Ref<ITypeInfo> base;
    ASSERT_EQ(vtable->GetRefTypeInfo(reference, base.put()), S_OK);
    EXPECT_EQ(documentation(base.get(), MEMBERID_NIL, nullptr), L"IDispatch");

    // Bounded by both counts, since the comparison of cFuncs with the table above is not fatal and
    // either could be the shorter.
    for (UINT index = 0; index < functions && index < std::size(idravix_members); ++index) {
        const DispatchMember& member = idravix_members[index];
        SCOPED_TRACE(::testing::Message() << "slot " << member.slot);
        FUNCDESC* function = nullptr;
        ASSERT_EQ(vtable->GetFuncDesc(index, &function), S_OK);
        EXPECT_EQ(function->memid, member.dispid);
        // oVft is a byte offset, not an index: slot 7 lies at 56 with 8-byte pointers and at 28
        // with 4-byte ones.
        EXPECT_EQ(function->oVft, member.slot * static_cast<int>(sizeof(void*)));
        const INVOKEKIND kind = member.kind == Kind::get   ? INVOKE_PROPERTYGET
                                : member.kind == Kind::put ? INVOKE_PROPERTYPUT
                                                           : INVOKE_FUNC;
        EXPECT_EQ(function->invkind, kind);
        // The vtable view shows the C++ signature: the function itself returns an HRESULT, and a
        // property's or method's result is a trailing out parameter.
        EXPECT_EQ(function->elemdescFunc.tdesc.vt, VT_HRESULT);
        EXPECT_EQ(function->cParams, member.passing == Passing::none ? 0 : 1);
        if (function->cParams == 1) {
            const ELEMDESC& parameter = function->lprgelemdescParam[0];
            // A returned value is written through a pointer, so its type is found one level below
            // VT_PTR. An argument passed in carries its type directly.
            if (member.passing == Passing::retval) {
                // Fatal because lptdesc is meaningful only when the type is VT_PTR; the next line
                // follows it.
                ASSERT_EQ(parameter.tdesc.vt, VT_PTR);
                EXPECT_EQ(parameter.tdesc.lptdesc->vt, member.type);
                EXPECT_EQ(parameter.paramdesc.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
            } else {
                EXPECT_EQ(parameter.tdesc.vt, member.type);
                EXPECT_EQ(parameter.paramdesc.wParamFlags, PARAMFLAG_FIN);
            }
        }
        vtable->ReleaseFuncDesc(function);

        // Names and help strings by member id; a property's get comes first, so its names are the
        // ones served (a put's value is unnamed in any case).
        std::wstring help;
        EXPECT_EQ(documentation(vtable.get(), member.dispid, &help), member.name);
        // Help strings follow one pattern, so they are built from the name: "method " before a
        // method's, "property " before that of a get or a put.
        EXPECT_EQ(help, std::wstring(member.kind == Kind::method ? L"method " : L"property ") + member.name);
        if (member.kind != Kind::put) {
            std::vector<std::wstring> expected{member.name};
            if (member.parameter != nullptr) {
                expected.emplace_back(member.parameter);
            }
            EXPECT_EQ(names_of(vtable.get(), member.dispid), expected);
        }
    }
}

TEST_F(TypeLibrary, RawInterfaceMembersHaveImplicitIds) {
    Ref<ITypeInfo> raw = info(3);
    ASSERT_TRUE(raw);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(raw->GetTypeAttr(&attributes), S_OK);
    // The 20 slots are IUnknown's three followed by the 17 functions that the table of type
    // descriptions expects.
    EXPECT_EQ(attributes->cbSizeVft, 20 * sizeof(void*));
    const WORD functions = attributes->cFuncs;
    raw->ReleaseTypeAttr(attributes);
    HREFTYPE reference = 0;
    ASSERT_EQ(raw->GetRefTypeOfImplType(0, &reference), S_OK);
    Ref<ITypeInfo> base;
    ASSERT_EQ(raw->GetRefTypeInfo(reference, base.put()), S_OK);
    EXPECT_EQ(documentation(base.get(), MEMBERID_NIL, nullptr), L"IUnknown");

    // Fatal, so the loop can index raw_members up to the library's count without running past its
    // end.
    ASSERT_EQ(functions, std::size(raw_members));
    for (UINT index = 0; index < functions; ++index) {
        const RawMember& member = raw_members[index];
        SCOPED_TRACE(::testing::Message() << "slot " << member.slot);
        FUNCDESC* function = nullptr;
        ASSERT_EQ(raw->GetFuncDesc(index, &function), S_OK);
        // These members carry ids assigned by position, counting up from 0x60010000, so the third
        // is 0x60010002. Inserting a member anywhere but at the end changes the id of each one
        // after it.
        const MEMBERID id = static_cast<MEMBERID>(0x60010000 + index);
        EXPECT_EQ(function->memid, id);
        EXPECT_EQ(function->oVft, member.slot * static_cast<int>(sizeof(void*)));
        EXPECT_EQ(function->invkind, INVOKE_FUNC);
        ASSERT_EQ(function->cParams, 1);
        // img: a byte pointer in; every getter: a pointer to an image pointer out.
        const ELEMDESC& parameter = function->lprgelemdescParam[0];
        ASSERT_EQ(parameter.tdesc.vt, VT_PTR);
        const TYPEDESC* pointee = parameter.tdesc.lptdesc;
        // An out parameter has one more pointer level than an in parameter. For a getter the walk
        // goes from VT_PTR through a second VT_PTR to the element type; for img the first pointee
        // is already the element.
        if (member.out) {
            ASSERT_EQ(pointee->vt, VT_PTR);
            pointee = pointee->lptdesc;
        }
        EXPECT_EQ(pointee->vt, member.element);
        EXPECT_EQ(parameter.paramdesc.wParamFlags, member.out ? PARAMFLAG_FOUT : PARAMFLAG_FIN);
        raw->ReleaseFuncDesc(function);

        std::wstring help;
        EXPECT_EQ(documentation(raw.get(), id, &help), member.name);
        EXPECT_EQ(help, std::wstring(L"method ") + member.name);
        EXPECT_EQ(names_of(raw.get(), id),
                  (std::vector<std::wstring>{member.name, member.out ? L"ppimage" : L"img"}));
    }
}

} // namespace
} // namespace dravix::test
