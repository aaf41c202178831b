#pragma once

// SIGTERM and SIGINT (or any signals) as a Qt signal on the event loop: the
// handler only writes a byte to a non-blocking socket pair, and a notifier
// reads it, so nothing that touches Qt runs in a signal handler.

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <initializer_list>
#include <memory>

class SignalWatcher : public QObject {
    Q_OBJECT

public:
    // One watcher a process: the handlers write to its pipe. Watching begins
    // with watch(); the previous handlers come back when it is destroyed.
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

    // "" or why the signals cannot be watched.
    QString watch(std::initializer_list<int> signalNumbers);

signals:
    void received(int signalNumber);

private:
    void drain();

    int m_pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<std::pair<int, struct sigaction>> m_previous;
};
