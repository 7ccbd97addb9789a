#pragma once
// Hands a load from the schedule's or the socket's thread to the window's thread and waits for its report.

#include "service/LoadReport.h"

#include <QObject>
#include <functional>

namespace pt::ui {

/// A runner that runs `load` on the thread of `context` (through its event loop) and waits for it. It gives up,
/// reporting a load that did not start, when stop is asked or when the context is gone before the load ran.
LoadRunner guiThreadRunner(QObject* context, std::function<LoadReport()> load);

} // namespace pt::ui
