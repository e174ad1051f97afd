#pragma once
// A small test runner for the cross-compiled Windows tests (GoogleTest is not built for
// mingw-w64 here). Cases register themselves; a failed check prints where and what, with
// the context of the table row, and the case goes on; a failed REQUIRE ends the case.

#include <sstream>
#include <string>
#include <type_traits>

namespace check {

using CaseFunction = void (*)();

struct Registrar {
    Registrar(const char* name, CaseFunction run);
};

// Names the current row of a table in failure messages while it lives.
class Context {
public:
    explicit Context(std::string what);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

void fail(const char* file, int line, const std::string& what);

std::string show(const std::string& text);
std::string show(const std::wstring& text);
std::string show(const char* text);
std::string show(const wchar_t* text);
template <class T>
std::string show(const T& value)
{
    std::ostringstream out;
    if constexpr (std::is_enum_v<T>)
        out << static_cast<long long>(value);
    else
        out << value;
    return out.str();
}

template <class A, class B>
bool equal(const A& actual, const B& expected, const char* expression, const char* file, int line)
{
    if (actual == expected)
        return true;
    fail(file, line, std::string(expression) + ": got " + show(actual) + ", expected " + show(expected));
    return false;
}

}  // namespace check

#define KAVARIN_CHECK_JOIN2(a, b) a##b
#define KAVARIN_CHECK_JOIN(a, b) KAVARIN_CHECK_JOIN2(a, b)

#define TEST_CASE(name)                                                    \
    static void name();                                                    \
    static const ::check::Registrar KAVARIN_CHECK_JOIN(name, _registrar)(#name, &name); \
    static void name()

#define CHECK(condition) ((condition) ? true : (::check::fail(__FILE__, __LINE__, #condition), false))
#define CHECK_EQ(actual, expected) ::check::equal((actual), (expected), #actual " == " #expected, __FILE__, __LINE__)
#define REQUIRE(condition) \
    do {                   \
        if (!CHECK(condition)) \
            return;        \
    } while (false)
