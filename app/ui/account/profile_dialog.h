#pragma once
// The signed-in user's profile: avatar (a preset or a cropped, uploaded picture),
// nickname, gender and birthday, saved together; the bound phone number and e-mail with a
// way to bind a missing one; the outside sign-in identities, bound by QR code and unbound
// at once.

#include "backend/auth_service.h"
#include "backend/feedback_service.h"
#include "ui/widgets/app_dialog.h"

#include <QCoroTask>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace kavarin {

class ChoiceGrid;

class AvatarWidget;
class BusyButton;
class DialogTitleRow;
class ErrorLine;
class QrPollView;

// Refreshes the profile (showing the wait when it is slow, false when the user leaves it),
// then opens the dialog, which says so when the refresh failed; true after a successful save.
QCoro::Task<bool> showProfileDialog(QWidget* context = nullptr);

// How the dialog asks for a picture file: the chosen path, or none. Tests replace it.
using ImageFilePicker = std::function<QCoro::Task<std::optional<QString>>(QWidget* parent)>;
ImageFilePicker& imageFilePicker();

class ProfileDialog : public AppDialog {
    Q_OBJECT
public:
    // windowWidth decides the layout: at least 700 is the wide one.
    ProfileDialog(int windowWidth, QWidget* host = nullptr);

    bool isWide() const { return wide_; }
    const std::optional<QString>& editedAvatar() const { return avatar_; }
    const std::optional<QString>& editedGender() const { return gender_; }
    const std::optional<QString>& editedBirthday() const { return birthday_; }
    // Whether the identities have arrived (an empty list after a failure).
    bool identitiesLoaded() const { return identities_.has_value(); }
    // The profile could not be read afresh before the dialog opened: said in the error line.
    void showRefreshFailure(const QString& reason);

private:
    struct IdentityRow {
        QString key;
        QString label;
        QLabel* text = nullptr;
        QPushButton* action = nullptr;
    };

    QWidget* buildAvatarPreview();
    QWidget* buildPresetGrid(int columns, std::optional<int> maxHeight);
    QWidget* buildFields();
    QWidget* buildIdentitySection();
    QWidget* buildActions();
    QWidget* formRow(const QString& label, QWidget* control);
    QWidget* credentialValue(bool isEmail);

    void takeFromAccount();
    void refresh();
    void setAvatar(const QString& avatar);

    QCoro::Task<void> save();
    QCoro::Task<void> loadIdentities();
    QCoro::Task<void> bindIdentity(QString key, QString label);
    QCoro::Task<void> unbindIdentity(QString key, QString label);
    QCoro::Task<void> bindAccount(bool isEmail);
    QCoro::Task<void> pickBirthday();
    QCoro::Task<void> uploadAvatar();

    bool wide_ = false;
    std::optional<QString> avatar_;
    std::optional<QString> gender_;
    std::optional<QString> birthday_;
    bool busy_ = false;
    bool unbinding_ = false;  // an unbinding is under way
    std::optional<std::vector<BoundIdentity>> identities_;
    quint64 identityLoads_ = 0;
    FeedbackService feedback_;

    DialogTitleRow* title_ = nullptr;
    QToolButton* preview_ = nullptr;
    AvatarWidget* avatarView_ = nullptr;
    QLabel* placeholder_ = nullptr;
    std::vector<QToolButton*> presets_;
    ChoiceGrid* presetGrid_ = nullptr;
    QLabel* phoneValue_ = nullptr;
    QPushButton* bindPhone_ = nullptr;
    QLabel* emailValue_ = nullptr;
    QPushButton* bindEmail_ = nullptr;
    QLineEdit* nickname_ = nullptr;
    QToolButton* male_ = nullptr;
    QToolButton* female_ = nullptr;
    QToolButton* birthdayBox_ = nullptr;
    QToolButton* birthdayClear_ = nullptr;
    ErrorLine* error_ = nullptr;
    QLabel* identitySpinner_ = nullptr;
    std::vector<IdentityRow> identityRows_;
    QPushButton* cancel_ = nullptr;
    BusyButton* save_ = nullptr;
};

// A small yes-or-no question over the profile (unbinding a provider): true only for the
// destructive answer.
class UnbindQuestionDialog : public AppDialog {
    Q_OBJECT
public:
    UnbindQuestionDialog(const QString& title, const QString& text, const QString& yes, QWidget* host);
};

// Binding one provider by QR code: WeChat's authorisation page or a QR code, polled every
// two seconds until the backend says it is authorised, expired or failed.
class BindQrDialog : public AppDialog {
    Q_OBJECT
public:
    BindQrDialog(QString provider, QString label, QWidget* host = nullptr);

    const std::optional<QrSession>& session() const { return session_; }
    bool isExpired() const { return expired_; }
    const std::optional<QString>& error() const { return error_; }

private:
    QCoro::Task<void> create();
    void startPolling();
    QCoro::Task<void> poll();
    void rebuildBody();

    QString provider_;
    QString label_;
    std::optional<QrSession> session_;
    bool expired_ = false;
    std::optional<QString> error_;
    QTimer pollTimer_;
    bool polling_ = false;
    quint64 sessions_ = 0;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
    QString shownState_;
    QPointer<QrPollView> qrView_;
};

// The providers in the order they are listed: key, label, badge colour.
struct IdentityProvider {
    QString key;
    QString label;
    QColor badge;
};
const std::vector<IdentityProvider>& identityProviders();

// 2001-03-05: the year unpadded, month and day in two digits.
QString formatBirthday(QDate day);
// A stored birthday read as a day (an ISO date, with or without a time); invalid otherwise.
QDate parseBirthday(const QString& text);

// The 45 preset avatars in their order.
const std::vector<QString>& avatarPresets();

}  // namespace kavarin
