#pragma once
// The about dialog: the program, its version, its rights and web site, the support
// contact and the open-source components, with the licence page that lists every licence
// registered at start and those of the components the program ships with.

#include "ui/game/license_registry.h"
#include "ui/widgets/app_dialog.h"

#include <vector>

class QListWidget;
class QTextBrowser;

namespace kavarin {

class AboutDialog : public AppDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* host = nullptr);
};

// The licences of every registered entry and of the shipped components, in that order.
class LicensePage : public AppDialog {
    Q_OBJECT
public:
    explicit LicensePage(QWidget* host = nullptr);

private:
    std::vector<LicenseEntry> entries_;
    QListWidget* list_ = nullptr;
    QTextBrowser* text_ = nullptr;
};

// The notices of the components the program ships with (Qt, QCoro, qtkeychain,
// libqrencode), as their packages give them.
std::vector<LicenseEntry> componentLicenses();

// Opens the about dialog over `context`'s window and returns at once.
void showAboutKavarin(QWidget* context);

// "v1.2.2（build 132）".
QString aboutVersionText();

}  // namespace kavarin
