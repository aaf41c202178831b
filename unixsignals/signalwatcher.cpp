/*
 * Carries Unix signals out of handler context to the event loop through a file-wide write
 * descriptor. watch() makes the socket pair on first use and stores its write end before
 * installing handlers, so an early signal has somewhere to go. The handler writes the signal
 * number as one byte, and the notifier wakes drain(), which emits received() for each byte.
 */
#include "signalwatcher.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

std::atomic<int> writeEnd{-1};

// Only async-signal-safe work, and errno as it was found. The pipe is
// non-blocking: a flood of signals never blocks the handler, and one byte
// waiting is as good as many.
void onSignal(int signalNumber) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const auto written = ::write(writeEnd.load(), &byte, 1);
    errno = saved;
}

}  // namespace

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent) {}

SignalWatcher::~SignalWatcher() {
    for (const auto& [number, action] : m_previous) ::sigaction(number, &action, nullptr);
    if (m_pipe[1] >= 0) writeEnd.store(-1);
    // The notifier must go before its descriptor is closed, or it would be left watching a dead
    // one.
    m_notifier.reset();
    for (int fd : m_pipe) {
        if (fd >= 0) ::close(fd);
    }
}

QString SignalWatcher::watch(std::initializer_list<int> signalNumbers) {
    if (m_pipe[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_pipe) != 0) {
            return QStringLiteral("cannot watch for signals: %1").arg(std::strerror(errno));
        }
        writeEnd.store(m_pipe[1]);
        m_notifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &SignalWatcher::drain);
    }
    for (int number : signalNumbers) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction previous {};
        if (::sigaction(number, &action, &previous) != 0) {
            return QStringLiteral("cannot watch for signal %1: %2")
                .arg(number)
                .arg(std::strerror(errno));
        }
        // Recorded only once installed: if a later number fails, the destructor still has the
        // earlier ones to restore.
        m_previous.emplace_back(number, previous);
    }
    return {};
}

void SignalWatcher::drain() {
    unsigned char bytes[64];
    ssize_t count = 0;
    // The read end is non-blocking, so read() fails once the pair is empty and ends the loop.
    while ((count = ::read(m_pipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i) emit received(bytes[i]);
    }
}
