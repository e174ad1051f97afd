/*
 * Turns the root object of the separately built module into a WebEngineModule reference, or throws
 * with a text for the user.
 */
#include "appshell/webview_module.h"

#include "common/api_exceptions.h"
#include "platform/library_dir.h"

namespace kavarin {

WebEngineModule& webEngineModule()
{
    QString whyNot;
    QObject* root = platform::moduleInstance(QStringLiteral(KAVARIN_WEBENGINE_MODULE_FILE), &whyNot);
    // The cast gives null for no root as well as for a root of another interface; the message
    // below tells the two apart by root.
    auto* module = qobject_cast<WebEngineModule*>(root);
    if (!module)
        throw AppException(QStringLiteral("网页组件加载失败：") + (root ? QStringLiteral("接口不符") : whyNot));
    return *module;
}

}  // namespace kavarin
