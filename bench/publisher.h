#pragma once

// A client of the broker for the benchmarks: its own connection as the
// broker's watcher, subscribed to a topic of the bench's.

#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "mosquittobroker.h"
#include "stampingport.h"

// The house's automation: its own connection as the broker's watcher, run by
// libmosquitto's network thread, so a publish call returns at once and the
// moment it was made is the moment measured from.
class Publisher {
public:
    // Subscribed to `watched` (a topic filter).
    Publisher(support::MosquittoBroker& broker, const std::string& watched) : m_watched(watched) {
        m_mosq = ::mosquitto_new(nullptr, true, this);
        if (!m_mosq) throw std::runtime_error("mosquitto_new failed");
        ::mosquitto_username_pw_set(m_mosq, support::MosquittoBroker::kWatcher,
                                    broker.watcherPassword().c_str());
        ::mosquitto_connect_callback_set(m_mosq, [](mosquitto* m, void* self, int rc) {
            if (rc == 0)
                ::mosquitto_subscribe(m, nullptr, static_cast<Publisher*>(self)->m_watched.c_str(),
                                      1);
        });
        ::mosquitto_message_callback_set(
            m_mosq, [](mosquitto*, void* self, const mosquitto_message* message) {
                static_cast<Publisher*>(self)->received(message);
            });
        int rc = ::mosquitto_connect(m_mosq, broker.host().c_str(), broker.port(), 30);
        if (rc == MOSQ_ERR_SUCCESS) rc = ::mosquitto_loop_start(m_mosq);
        if (rc != MOSQ_ERR_SUCCESS)
            throw std::runtime_error(std::string("publisher: ") + ::mosquitto_strerror(rc));
    }
    ~Publisher() {
        ::mosquitto_disconnect(m_mosq);
        ::mosquitto_loop_stop(m_mosq, false);
        ::mosquitto_destroy(m_mosq);
    }

    // When the call was made.
    std::uint64_t publish(const std::string& topic, const std::string& payload) {
        const std::uint64_t called = monotonicNs();
        ::mosquitto_publish(m_mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                            payload.data(), 1, false);
        return called;
    }

    // Messages so far, to wait for one after.
    std::size_t mark() {
        const std::lock_guard lock(m_mutex);
        return m_messages.size();
    }

    // Waits for a message on `topic` holding `text`, from the `from`-th on.
    bool waitFor(const std::string& topic, const std::string& text, std::size_t from,
                 std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        return m_arrived.wait_for(lock, timeout, [&] {
            for (std::size_t i = from; i < m_messages.size(); ++i)
                if (m_messages[i].first == topic &&
                    m_messages[i].second.find(text) != std::string::npos)
                    return true;
            return false;
        });
    }

private:
    void received(const mosquitto_message* message) {
        {
            const std::lock_guard lock(m_mutex);
            m_messages.emplace_back(
                message->topic,
                std::string(static_cast<const char*>(message->payload),
                            static_cast<std::size_t>(std::max(0, message->payloadlen))));
        }
        m_arrived.notify_all();
    }

    std::string m_watched;
    mosquitto* m_mosq = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<std::pair<std::string, std::string>> m_messages;
};
