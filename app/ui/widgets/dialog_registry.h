#pragma once
// Every dialog class of the program, with the backend requests it waits for: the one list
// that the tests walk (each way out of each dialog, at each moment of its work). A dialog
// names itself in its own source file, beside its constructor:
//
//     KAVARIN_DIALOG(BindAccountDialog, {{"POST", "/api/kavarin/c/auth/send-code"},
//                                        {"POST", "/api/kavarin/c/auth/bind-account"}})
//
// A request's path is as it goes out, without its query; a part that varies stands in
// braces ("/api/kavarin/c/games/{id}/visibility"). A request made for the dialog by its
// opener, or shared with the rest of the program (the support contact), is not its own.

#include <QByteArray>
#include <QString>

#include <type_traits>
#include <vector>

namespace kavarin {

class AppDialog;

struct DialogRequest {
    QByteArray method;
    QByteArray path;
};

struct RegisteredDialog {
    QString className;
    std::vector<DialogRequest> requests;
};

// In the order the program registered them.
const std::vector<RegisteredDialog>& registeredDialogs();

namespace detail {
struct DialogRegistration {
    DialogRegistration(const char* className, std::vector<DialogRequest> requests);
};
}  // namespace detail

}  // namespace kavarin

// Inside namespace kavarin, at namespace scope of the dialog's source file.
#define KAVARIN_DIALOG(Class, ...)                                                                       \
    static_assert(std::is_base_of_v<::kavarin::AppDialog, Class>, #Class " is not a dialog");         \
    namespace {                                                                                        \
    [[maybe_unused]] const ::kavarin::detail::DialogRegistration registered##Class(#Class, __VA_ARGS__); \
    }
