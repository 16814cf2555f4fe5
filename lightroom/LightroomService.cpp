#include "lightroom/LightroomService.h"

#include "async/Clock.h"
#include "platform/AppleScriptRunner.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QFileSystemWatcher>

namespace korvane {

struct LightroomService::Command {
    QString requestId;
    QString action;
};

LightroomService::LightroomService(LightroomServiceOptions options, QObject *parent)
    : QObject(parent),
      m_options(std::move(options)),
      m_scriptRunner(m_options.scriptRunner ? *m_options.scriptRunner : platform::appleScriptRunner()),
      m_workspace(m_options.workspace ? *m_options.workspace : platform::workspace()),
      m_clock(m_options.clock ? *m_options.clock : Clock::system())
{
    setFallbacks(m_options.fallbacks);
}

LightroomService::~LightroomService() = default;

LightroomService &LightroomService::shared()
{
    static LightroomService *instance = [] {
        auto *service = new LightroomService;
        service->installPlugin();
        return service;
    }();
    return *instance;
}

void LightroomService::setFallbacks(std::shared_ptr<LightroomFallbacks> fallbacks)
{
    m_fallbacks = fallbacks ? std::move(fallbacks) : std::make_shared<UnavailableLightroomFallbacks>();
}

Task<bool> LightroomService::ping(bool) { co_return false; }
bool LightroomService::installPlugin() { return false; }
QString LightroomService::pluginFolderPath() const { return {}; }
Task<QString> LightroomService::adjustSlider(QString, double, bool, std::optional<QStringList>) { co_return QString(); }
Task<QString> LightroomService::adjustSliders(QString, std::optional<QStringList>) { co_return QString(); }
Task<QString> LightroomService::applyPreset(QString, std::optional<QStringList>) { co_return QString(); }
Task<QString> LightroomService::importFolder(QString) { co_return QString(); }
Task<QString> LightroomService::cullPhoto(QString, std::optional<QStringList>) { co_return QString(); }
Task<QString> LightroomService::setRating(int, std::optional<QStringList>) { co_return QString(); }
Task<QString> LightroomService::navigate(QString) { co_return QString(); }
Task<QString> LightroomService::getStatus() { co_return QString(); }

} // namespace korvane
