#include "platform/media_module.h"

#include "common/api_exceptions.h"
#include "platform/library_dir.h"

#include <QMetaObject>

#include <stdexcept>

namespace kavarin::platform {

namespace {

// The media module's microphone, made when it is first asked for (a permission or a start):
// the speech input exists from the start, the module is loaded only for a recording.
class ModuleMicrophone : public Microphone {
public:
    void requestPermission() override
    {
        if (Microphone* real = made()) {
            real->requestPermission();
            return;
        }
        // Without the module the question is answered; start() then says what is missing.
        QMetaObject::invokeMethod(this, [this] { emit permissionAnswered(true); }, Qt::QueuedConnection);
    }

    void start() override
    {
        Microphone* real = made();
        if (!real)
            throw std::runtime_error(whyNot_.toStdString());
        real->start();
    }

    void stop() override
    {
        if (real_)
            real_->stop();
    }

    void release() override
    {
        if (real_)
            real_->release();
    }

private:
    Microphone* made()
    {
        if (real_ || !whyNot_.isEmpty())
            return real_.get();
        try {
            real_ = mediaModule().createMicrophone();
        } catch (const AppException& e) {
            whyNot_ = e.message();
            return nullptr;
        }
        connect(real_.get(), &Microphone::permissionAnswered, this, &Microphone::permissionAnswered);
        connect(real_.get(), &Microphone::pcm, this, &Microphone::pcm);
        connect(real_.get(), &Microphone::failed, this, &Microphone::failed);
        return real_.get();
    }

    std::unique_ptr<Microphone> real_;
    QString whyNot_;  // why the module gave none
};

}  // namespace

MediaModule& mediaModule()
{
    QString whyNot;
    QObject* root = moduleInstance(QStringLiteral(KAVARIN_MEDIA_MODULE_FILE), &whyNot);
    auto* module = qobject_cast<MediaModule*>(root);
    if (!module)
        throw AppException(QStringLiteral("声音组件加载失败：") + (root ? QStringLiteral("接口不符") : whyNot));
    return *module;
}

std::unique_ptr<Microphone> systemMicrophone()
{
    return std::make_unique<ModuleMicrophone>();
}

}  // namespace kavarin::platform
