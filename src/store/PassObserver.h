#pragma once
// What a load tells the one who started it while it runs.

#include <string>

namespace pt {

/// Hooks of a running load; each does nothing unless overridden. All are called on the thread that runs the load.
class PassObserver {
public:
    virtual ~PassObserver() = default;
    /// The progress bar's value (10 ... 100).
    virtual void progress(int value) {}
    /// A message for the user that does not stop the load ("cannot open table in exclusive mode", the list of
    /// report files passed over).
    virtual void message(const std::string& text) {}
    /// A point where the window may process its pending messages.
    virtual void yield() {}
};

} // namespace pt
