// The runner's main: runs every case (or those whose name holds the first argument),
// prints each one and a summary, and fails when any check failed.
#include "check.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

namespace check {

namespace {

struct Case {
    const char* name;
    CaseFunction run;
};

// The list is a static inside a function, built on first use: registrars that are global objects
// in other source files may run before this file's own globals are initialised.
std::vector<Case>& cases()
{
    static std::vector<Case> all;
    return all;
}

std::vector<std::string>& contexts()
{
    static std::vector<std::string> stack;
    return stack;
}

// Counts failed checks, not cases; one case can add several.
int failures = 0;

}  // namespace

Registrar::Registrar(const char* name, CaseFunction run)
{
    cases().push_back({name, run});
}

Context::Context(std::string what)
{
    contexts().push_back(std::move(what));
}

// Pops the newest entry, so contexts must end in the reverse order of their creation, as nested
// scopes do.
Context::~Context()
{
    contexts().pop_back();
}

// Records the failure and returns, so the case goes on. Flushing keeps the output even if the
// process crashes later.
void fail(const char* file, int line, const std::string& what)
{
    ++failures;
    std::printf("  FAILED %s:%d: %s\n", file, line, what.c_str());
    for (const std::string& context : contexts())
        std::printf("    in: %s\n", context.c_str());
    std::fflush(stdout);
}

std::string show(const std::string& text)
{
    std::string shown = "\"";
    // Read as unsigned, so that UTF-8 bytes from 0x80 up don't turn negative and pass for control
    // characters. A newline shows as \x0a.
    for (unsigned char c : text) {
        if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown + "\"";
}

std::string show(const std::wstring& text)
{
    // Unit by unit, so that a lone surrogate or a zero shows as what it is.
    std::string shown = "L\"";
    for (wchar_t unit : text) {
        if (unit >= 0x20 && unit < 0x7F) {
            shown += static_cast<char>(unit);
        } else {
            char escaped[12];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(unit));
            shown += escaped;
        }
    }
    return shown + "\"";
}

std::string show(const char* text)
{
    return text ? show(std::string(text)) : "null";
}

std::string show(const wchar_t* text)
{
    return text ? show(std::wstring(text)) : "null";
}

}  // namespace check

int main(int argc, char** argv)
{
    using namespace check;
    const char* filter = argc > 1 ? argv[1] : nullptr;
    int run = 0;
    for (const Case& c : cases()) {
        if (filter && !std::strstr(c.name, filter))
            continue;
        // The shared counter is compared before and after, which gives this case's own result.
        const int before = failures;
        const DWORD started = GetTickCount();
        try {
            c.run();
        } catch (const std::exception& e) {
            // Turns the exception into a failed check, so that the remaining cases still run.
            fail(__FILE__, __LINE__, std::string("exception: ") + e.what());
        }
        ++run;
        std::printf("%s %s (%lu ms)\n", failures == before ? "ok    " : "FAILED", c.name, GetTickCount() - started);
        std::fflush(stdout);
    }
    std::printf("%d cases, %d failed checks\n", run, failures);
    // A filter that matches no case exits with 1, so a mistyped name does not look like success.
    return failures == 0 && run > 0 ? 0 : 1;
}
