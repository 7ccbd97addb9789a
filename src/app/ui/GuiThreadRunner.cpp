/*
 * Builds a runner that posts the load to the context's thread as a queued call and waits on a
 * shared promise, which the posted call keeps alive after the runner gives up.
 */
#include "app/ui/GuiThreadRunner.h"

#include <QMetaObject>
#include <chrono>
#include <future>
#include <memory>

namespace pt::ui {

LoadRunner guiThreadRunner(QObject* context, std::function<LoadReport()> load) {
    return [context, load = std::move(load)](std::stop_token stop) -> LoadReport {
        auto promise = std::make_shared<std::promise<LoadReport>>();
        std::future<LoadReport> report = promise->get_future();
        // Dropped unrun when the context goes first: the promise then breaks and the load counts as not started.
        QMetaObject::invokeMethod(
            context,
            [promise, load] {
                try {
                    promise->set_value(load());
                } catch (...) {
                    promise->set_exception(std::current_exception());
                }
            },
            Qt::QueuedConnection);
        // Checks for stop every 100 ms; giving up leaves the posted load to run later.
        while (report.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
            if (stop.stop_requested())
                return {};
        try {
            return report.get();
        } catch (const std::future_error&) {
            // Only a broken promise gets here; an exception thrown by load passes on to the
            // caller.
            return {};
        }
    };
}

} // namespace pt::ui
