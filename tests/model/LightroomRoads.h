#pragma once

// The real Lightroom bridge and computer-use service over the real plug-in, which
// korvane-pluginhost runs from a temporary home, with a simulated desktop on which Lightroom
// Classic runs (not in front). Time is virtual: the bridge's pauses and time-outs pass only when a
// test advances the clock, so a reply from the host is never overtaken by a time-out.

#include "ModelFakes.h"

#include "async/Clock.h"
#include "control/MacComputerUseService.h"
#include "core/model/AppModel.h"
#include "core/model/LightroomServiceOperations.h"
#include "core/model/MacComputerUseOperations.h"
#include "lightroom/LightroomService.h"
#include "platform/simulated/SimulatedDesktop.h"
#include "tests/support/PluginHostProcess.h"

#include <QTemporaryDir>
#include <QtDebug>

#include <memory>

namespace korvane::test {

struct LightroomRoads {
    QTemporaryDir home;
    VirtualClock clock;
    SimulatedDesktop desktop;
    SimulatedWorkspace workspace{desktop};
    SimulatedAppleScriptRunner runner{desktop};
    SimulatedAccessibilityClient accessibility{desktop};
    SimulatedEventPoster events{desktop};
    std::unique_ptr<LightroomService> service;
    std::unique_ptr<LightroomServiceOperations> lightroom;
    std::unique_ptr<MacComputerUseService> computerUseService;
    std::unique_ptr<MacComputerUseOperations> computerUse;
    std::unique_ptr<PluginHostProcess> host;

    // Installs the plug-in the way the application does, starts the host with it listening on
    // `port` over `catalog` and builds the services. False, with the host's output logged, when it
    // would not start.
    bool start(quint16 port = kPluginPort, QByteArray catalog = "{}")
    {
        desktop.launch(QStringLiteral("Adobe Lightroom Classic"), QStringLiteral("com.adobe.LightroomClassicCC7"),
                       false);
        service = std::make_unique<LightroomService>(LightroomServiceOptions{
            .port = port, .homeFolder = home.path(), .scriptRunner = &runner, .workspace = &workspace,
            .clock = &clock});
        if (!service->installPlugin())
            return false;
        host = std::make_unique<PluginHostProcess>(PluginHostProcess::Options{
            .catalogJson = std::move(catalog), .home = home.path(), .installPlugin = false, .token = {}, .extraArguments = {},
            .listenPort = port == kPluginPort ? quint16(0) : port});
        if (!host->start()) {
            qWarning().noquote() << host->errorOutput();
            return false;
        }
        lightroom = std::make_unique<LightroomServiceOperations>(*service);
        computerUseService = std::make_unique<MacComputerUseService>(ComputerUseServiceOptions{
            .workspace = &workspace, .accessibility = &accessibility, .events = &events, .lightroom = service.get()});
        computerUse = std::make_unique<MacComputerUseOperations>(*computerUseService);
        return true;
    }

    // The model's services: the real bridge and computer-use service, the fakes for the rest.
    AppModel::Services services(FakeServices &fakes)
    {
        AppModel::Services services = fakes.services();
        services.lightroom = lightroom.get();
        services.computerUseService = computerUse.get();
        return services;
    }
};

} // namespace korvane::test
