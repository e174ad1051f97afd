#include "ui/widgets/engine_error_text.h"

#include "engine/engine_bootstrap.h"
#include "ui/widgets/app_toast.h"

#include <optional>

namespace kavarin {

namespace {

constexpr int kMaxErrorUnits = 80;
// Only a guard: the banner shows a missing engine's text whole, a copied path included.
constexpr int kMaxWholeUnits = 400;

const QString& programMissingLead()
{
    static const QString lead = QStringLiteral("未找到 AI 引擎程序");
    return lead;
}

QString hintText(EngineHint hint)
{
    return hint == EngineHint::banner ? QStringLiteral("文件位置和下载地址见窗口上方的提示。")
                                      : QStringLiteral("自由模式下棋不用它，") + kEngineToolsNeedIt +
                                            QStringLiteral("：放在哪里、去哪里下载见窗口上方的提示。");
}

// The folders the engine is looked for in, for the texts that ask the user to check them.
QString engineFolders()
{
    const EngineSite site = EngineSite::current();
    return site.executableDir + QStringLiteral("/katago_runtime") + QStringLiteral("、") +
           userEngineDirOf(site.userProfileDir);
}

// The text cut to `units` UTF-16 units + "…", never inside a surrogate pair.
QString cutTo(const QString& text, qsizetype units)
{
    if (text.size() <= units)
        return text;
    qsizetype cut = units;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral("…");
}

// The causes told in plain words, or none.
std::optional<QString> plainCause(const QString& text)
{
    const QString lower = text.toLower();
    if (lower.contains(QLatin1String("bad cpu type")))
        return QStringLiteral("AI 引擎与这台电脑的处理器不匹配，当前安装包里的引擎无法在这台电脑上运行。");
    if (lower.contains(QLatin1String("permission denied")) || lower.contains(QLatin1String("operation not permitted")))
        return QStringLiteral("AI 引擎没有执行权限，可能被安全软件拦下了。请检查引擎程序能否执行（查找位置：") +
               engineFolders() + QStringLiteral("）。");
    if (lower.contains(QLatin1String("no such file")))
        return QStringLiteral("安装包里缺少 AI 引擎文件（查找位置：") + engineFolders() +
               QStringLiteral("）。请从官网重新下载安装。");
    return std::nullopt;
}

}  // namespace

QString engineDownloadGuide()
{
    return QStringLiteral("下载：KataGo 程序见 https://github.com/lightvector/KataGo/releases ，普通网络（kata1-….bin.gz）见 "
                          "https://katagotraining.org/networks/ ，人类风格网络 b18c384nbt-humanv0.bin.gz 在 KataGo 1.15.0 "
                          "版的发布页上。");
}

QString shortError(const QString& error, EngineHint hint)
{
    const QString text = userErrorText(error);
    if (const std::optional<QString> cause = plainCause(text))
        return *cause;
    // A missing program or missing networks: what is missing, and where the whole text is
    // (its folders and addresses do not fit here).
    if (const qsizetype lead = text.indexOf(programMissingLead()); lead >= 0)
        return text.left(lead + programMissingLead().size()) + QStringLiteral("。") + hintText(hint);
    if (const qsizetype lead = text.indexOf(missingNetworksLead()); lead >= 0) {
        const qsizetype end = text.indexOf(u'。', lead);
        return text.left(end < 0 ? text.size() : end) + QStringLiteral("。") + hintText(hint);
    }
    return cutTo(text, kMaxErrorUnits);
}

bool engineMissing(const QString& error)
{
    const QString text = userErrorText(error);
    return !plainCause(text) && (text.contains(programMissingLead()) || text.contains(missingNetworksLead()));
}

QString bannerError(const QString& error)
{
    const QString text = userErrorText(error);
    if (plainCause(text))
        return shortError(error);
    if (const qsizetype lead = text.indexOf(programMissingLead()); lead >= 0) {
        // The engine's own text names the folders it searched; an older text without them
        // gets the engine folders.
        const QString found = text.contains(QStringLiteral("已查找"))
                                  ? text
                                  : text + QStringLiteral("（查找位置：") + engineFolders() + QStringLiteral("）。");
        return cutTo(found, kMaxWholeUnits) + u'\n' + engineDownloadGuide();
    }
    if (text.contains(missingNetworksLead()))
        return cutTo(text, kMaxWholeUnits) + u'\n' + engineDownloadGuide();
    return shortError(error);
}

}  // namespace kavarin
