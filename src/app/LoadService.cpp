#include "app/LoadService.h"

#include "store/ReportFiles.h"

#include <exception>
#include <ostream>

namespace pt {

LoadService::LoadService(ServerCore& core, LoadRunner runner, std::function<void(const LoadReport&)> onScheduledReport,
                         std::chrono::steady_clock::duration minute)
    : m_core(core), m_schedule(std::make_unique<ScheduledLoads>(runner, std::move(onScheduledReport), minute)) {
    // The schedule's own thread may still run a load while the schedule is being destroyed: the listener keeps
    // the object, not the owner's pointer, which is cleared first.
    ScheduledLoads* schedule = m_schedule.get();
    m_core.setLoadListener([schedule](std::chrono::steady_clock::time_point began) { schedule->loadRan(began); });
    try {
        m_socket = std::make_unique<LoadSocketServer>(m_core.programFolder(), std::move(runner));
    } catch (const std::exception& e) {
        m_socketError = e.what();
    }
}

LoadService::~LoadService() {
    // Both threads that may run loads end before the core forgets the listener.
    m_socket.reset();
    m_schedule.reset();
    m_core.setLoadListener({});
}

std::string LoadService::configure() {
    const int interval = m_core.settings().number(SettingsField::LoadIntervalMinutes);
    m_schedule->setInterval(interval);
    if (interval <= 0)
        return m_schedule->watchFolder({}, {});
    const std::string folder = m_core.live().dataFolder();
    if (folder.empty())
        return m_schedule->watchFolder({}, {});
    return m_schedule->watchFolder(folder, [](std::string_view name) { return ReportFiles::isCandidateName(name); });
}

void startLoadService(LoadService& loads, std::ostream& out, std::ostream& err) {
    if (!loads.socketError().empty())
        err << "pagetally-server: " << loads.socketError() << std::endl;
    auto watchError = loads.configure();
    if (!watchError.empty())
        out << "загрузка: " << watchError << "\n";
}

} // namespace pt
