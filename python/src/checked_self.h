// The object a bound method runs on, checked. An object made by __new__ without __init__
// (FlowEngine.__new__(FlowEngine)) holds no C++ object, yet pybind11 would hand its methods a null
// pointer; the methods therefore take the Python object and look for a constructed
// C++ object first, raising TypeError when there is none.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <typeinfo>
#include <utility>

namespace dravix::python {

template <typename Class>
Class& checked_self(pybind11::handle self, const char* type_name) {
    // Registered once, when the module loads, before any method can run.
    static pybind11::detail::type_info* const type = pybind11::detail::get_type_info(typeid(Class));
    auto* instance = reinterpret_cast<pybind11::detail::instance*>(self.ptr());
    const pybind11::detail::value_and_holder held = instance->get_value_and_holder(type);
    if (!held.holder_constructed()) {
        throw pybind11::type_error(std::string("this ") + type_name +
                                   " was never initialised: its __init__ has not run");
    }
    return *held.template value_ptr<Class>();
}

// A member function as a function of a checked self; the type's Python name comes from Names.
template <typename Names, typename Class, typename Result, typename... Args>
auto checked(Result (Class::*method)(Args...)) {
    return [method](pybind11::handle self, Args... args) -> Result {
        return (checked_self<Class>(self, Names::name).*method)(std::forward<Args>(args)...);
    };
}
template <typename Names, typename Class, typename Result, typename... Args>
auto checked(Result (Class::*method)(Args...) const) {
    return [method](pybind11::handle self, Args... args) -> Result {
        return (checked_self<Class>(self, Names::name).*method)(std::forward<Args>(args)...);
    };
}

} // namespace dravix::python
