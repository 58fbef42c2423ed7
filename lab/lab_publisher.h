// The crate's live values, state and events published to an MQTT broker,
// for a lab's dashboards, loggers and scripts (any MQTT 3.1.1 broker; a
// cluster or bridged brokers alike), through the broker client library
// (libmosquitto) on the library's own network thread: the caller never
// waits for the network.
//
// Topics, under PREFIX/<crate serial>/ (PREFIX "ostrel" by default):
//   birth  retained: the channels that are on, published at the start and
//          whenever they change;
//   data   one message per display refresh: the time, every live value,
//          the run and recording state, the lost samples;
//   state  retained "online" once connected; the broker publishes
//          "offline" (the last will) when the program dies or its network
//          goes, within the keep-alive;
//   event  failures (a lost crate, an overrun, a recording error).
// Payloads are JSON (lab/lab_payloads.h).
//
// A broker that is down or goes away: the publisher says so once (its
// status), reconnects with back-off and counts the messages it dropped
// meanwhile; nothing is queued without bound.
//
// No Qt. Every call from the caller's thread; the library's thread calls
// back only into this class's atomics and mutex.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <optional>
#include <string>

struct mosquitto;

namespace ostrel {

// "mqtt://HOST[:PORT][/PREFIX]": the broker and the topic prefix.
struct MqttUrl {
    std::string host;
    int port = 1883;
    std::string prefix = "ostrel";
};
// Nullopt (with *why) for text that names no broker: another scheme, no
// host, a port outside 1..65535, or a prefix with MQTT wildcards (+, #).
std::optional<MqttUrl> ParseMqttUrl(const std::string& text, std::string* why);

// A serial as a topic level: characters other than letters, digits, '-'
// and '_' become '_' (no '/', '+' or '#' can reach a topic).
std::string TopicLevel(const std::string& serial);

class LabPublisher {
  public:
    LabPublisher();
    ~LabPublisher();  // publishes "offline" when connected, then disconnects
    LabPublisher(const LabPublisher&) = delete;
    LabPublisher& operator=(const LabPublisher&) = delete;

    // Connects (in the background) to the broker for the crate `serial`,
    // with `keepalive` seconds (5 or more, as the library takes it); the
    // last will is "offline" on the state topic. Empty, or why not (the
    // library could not start).
    std::string Start(const MqttUrl& url, const std::string& serial, int keepalive = 10);

    // The birth message (kept and published again on every reconnect).
    void Birth(const std::string& json);
    void Data(const std::string& json);
    void Event(const std::string& json);

    bool connected() const { return connected_.load(); }
    std::uint64_t published() const { return published_.load(); }
    std::uint64_t dropped() const { return dropped_.load(); }
    // A line for the log and status line when the connection changed since
    // the last call ("MQTT: connected to …", "MQTT: broker … unreachable,
    // retrying"), else empty.
    std::string TakeStatus();

    std::string Topic(const char* leaf) const { return base_ + leaf; }

  private:
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    bool Publish(const std::string& topic, const std::string& payload, bool retain, int qos);

    // The first connection, tried with back-off on a thread of its own
    // until the broker answers; from then on the library's thread keeps it.
    void FirstConnect(MqttUrl url, int keepalive);
    std::thread first_;
    std::mutex stop_mutex_;
    std::condition_variable stop_cv_;
    bool stop_ = false;
    std::atomic<bool> looping_{false};

    mosquitto* m_ = nullptr;
    std::string base_;  // "PREFIX/serial/"
    std::string where_;  // "host:port"
    std::atomic<bool> connected_{false};
    std::atomic<std::uint64_t> published_{0}, dropped_{0};
    std::mutex mutex_;  // birth_ and status_
    std::string birth_;
    std::string status_;
    bool was_connected_ = false;
};

}  // namespace ostrel
