/*
 * Starts a pthread with a chosen stack size that runs a std::function, and joins it when the owner
 * is dropped or reassigned. The body is moved to the heap inside Start. The new thread owns Start
 * only after pthread_create succeeds, so exactly one side frees it. Exceptions escaping the body
 * are swallowed on that thread.
 */
#include "ftp/SmallThread.h"

#include "common/Error.h"

#include <cstring>
#include <pthread.h>

namespace pt::ftp {

struct SmallThread::Start {
    std::function<void()> body;
    // Takes ownership of the heap Start first, so it is freed however the body ends.
    static void* run(void* raw) {
        std::unique_ptr<Start> start(static_cast<Start*>(raw));
        try {
            start->body();
        } catch (...) {
            // A connection's failure ends that connection only.
        }
        return nullptr;
    }
};

SmallThread::SmallThread(std::function<void()> body, std::size_t stackSize) {
    static_assert(sizeof(pthread_t) <= sizeof(unsigned long));
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackSize);
    auto start = std::make_unique<Start>(Start{std::move(body)});
    pthread_t handle{};
    const int error = pthread_create(&handle, &attributes, &Start::run, start.get());
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        throw Error(std::string("Cannot start a thread: ") + std::strerror(error));
    }
    // The thread now owns Start and frees it in run; until here a failed create left it to the
    // unique_ptr.
    start.release();
    m_handle = static_cast<unsigned long>(handle);
    m_started = true;
}

SmallThread::~SmallThread() {
    join();
}

// The moved-from object stops joining, so the thread is joined exactly once.
SmallThread::SmallThread(SmallThread&& other) noexcept : m_handle(other.m_handle), m_started(other.m_started) {
    other.m_started = false;
}

SmallThread& SmallThread::operator=(SmallThread&& other) noexcept {
    if (this != &other) {
        join();
        m_handle = other.m_handle;
        m_started = other.m_started;
        other.m_started = false;
    }
    return *this;
}

void SmallThread::join() {
    if (m_started) {
        pthread_join(static_cast<pthread_t>(m_handle), nullptr);
        m_started = false;
    }
}

} // namespace pt::ftp
