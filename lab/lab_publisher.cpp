/*
 * Sends messages to an MQTT broker without making the caller wait for the network. Start sets the
 * topic base, the will and the callbacks, then a thread retries the first connection until it
 * succeeds and hands over to the library's loop thread. From then on OnConnect and OnDisconnect
 * keep connected_ current, and Publish goes by that flag to send a message or count it as dropped.
 * The threads share birth_ and status_ under mutex_; stop_ has its own mutex, and the two are not
 * held together.
 */
#include "lab/lab_publisher.h"

#include <mosquitto.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <chrono>

namespace ostrel {

namespace {

struct LibraryInit {
    LibraryInit() { mosquitto_lib_init(); }
};

}  // namespace

std::optional<MqttUrl> ParseMqttUrl(const std::string& text, std::string* why) {
    auto fail = [&](const std::string& w) -> std::optional<MqttUrl> {
        if (why) *why = w;
        return std::nullopt;
    };
    const std::string scheme = "mqtt://";
    if (text.rfind(scheme, 0) != 0) return fail("the broker is mqtt://HOST[:PORT][/PREFIX], not \"" + text + "\"");
    std::string rest = text.substr(scheme.size());
    MqttUrl url;
    const std::size_t slash = rest.find('/');
    if (slash != std::string::npos) {
        url.prefix = rest.substr(slash + 1);
        rest.resize(slash);
        while (!url.prefix.empty() && url.prefix.back() == '/') url.prefix.pop_back();
        if (url.prefix.empty()) url.prefix = "ostrel";
        if (url.prefix.find_first_of("+#") != std::string::npos)
            return fail("the topic prefix may not hold + or #");
    }
    const std::size_t colon = rest.rfind(':');
    if (colon != std::string::npos && rest.find(']') == std::string::npos) {
        const std::string port = rest.substr(colon + 1);
        char* end = nullptr;
        const long p = std::strtol(port.c_str(), &end, 10);
        // The test for empty is needed because strtol on "" also stops at the terminator. A number
        // too large for long is clamped to its limit and so fails the range test.
        if (port.empty() || *end != '\0' || p < 1 || p > 65535)
            return fail("the broker's port must be 1 to 65535, not \"" + port + "\"");
        url.port = static_cast<int>(p);
        rest.resize(colon);
    }
    if (rest.empty()) return fail("the broker names no host");
    url.host = rest;
    return url;
}

// Works byte by byte: "FR17/44" becomes "FR17_44", and a two-byte UTF-8 letter becomes two
// underscores. An empty serial would leave an empty topic level, hence "unknown".
std::string TopicLevel(const std::string& serial) {
    std::string out = serial.empty() ? std::string("unknown") : serial;
    for (char& c : out) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_';
        if (!ok) c = '_';
    }
    return out;
}

LabPublisher::LabPublisher() {
    // A function-local static is initialised once, even with several threads constructing
    // publishers, so the library is ready before any mosquitto_new.
    static LibraryInit init;
}

LabPublisher::~LabPublisher() {
    {
        std::lock_guard<std::mutex> lock(stop_mutex_);
        stop_ = true;
    }
    stop_cv_.notify_all();
    // Joined before anything below: that thread uses m_ and may still set looping_.
    if (first_.joinable()) first_.join();
    if (m_ == nullptr) return;
    if (connected_) {
        // Said on purpose, not left to the will: the program ends.
        mosquitto_publish(m_, nullptr, Topic("state").c_str(), 7, "offline", 1, true);
        // A normal disconnect makes the broker discard the will, so the retained "offline" has to
        // be published before this call.
        mosquitto_disconnect(m_);
    }
    if (looping_) mosquitto_loop_stop(m_, true);
    mosquitto_destroy(m_);
}

std::string LabPublisher::Start(const MqttUrl& url, const std::string& serial, int keepalive) {
    base_ = url.prefix + "/" + TopicLevel(serial) + "/";
    where_ = url.host + ":" + std::to_string(url.port);
    // The process id keeps two programs on the same crate from sharing a client id, which would
    // make the broker drop the older connection.
    const std::string id = "ostrel-" + TopicLevel(serial) + "-" + std::to_string(::getpid());
    m_ = mosquitto_new(id.c_str(), true, this);
    if (m_ == nullptr) return "the MQTT client could not be made";
    mosquitto_connect_callback_set(m_, &OnConnect);
    mosquitto_disconnect_callback_set(m_, &OnDisconnect);
    mosquitto_reconnect_delay_set(m_, 1, 30, true);
    // Each refresh goes out at once, not held for the next (Nagle).
    mosquitto_int_option(m_, MOSQ_OPT_TCP_NODELAY, 1);
    const std::string will = Topic("state");
    // The will travels in the connect request, so it must be set before FirstConnect runs.
    mosquitto_will_set(m_, will.c_str(), 7, "offline", 1, true);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = "MQTT: connecting to " + where_ + " (topics " + base_ + "…)";
    }
    first_ = std::thread(&LabPublisher::FirstConnect, this, url, keepalive);
    return {};
}

void LabPublisher::FirstConnect(MqttUrl url, int keepalive) {
    double delay = 1.0;
    bool said = false;
    for (;;) {
        const int rc = mosquitto_connect(m_, url.host.c_str(), url.port, keepalive);
        if (rc == MOSQ_ERR_SUCCESS) {
            // The library's thread takes the connection on (and reconnects).
            if (mosquitto_loop_start(m_) == MOSQ_ERR_SUCCESS) looping_ = true;
            return;
        }
        if (!said) {
            said = true;
            std::lock_guard<std::mutex> lock(mutex_);
            status_ = "MQTT: the broker " + where_ + " does not answer (" + mosquitto_strerror(rc) +
                      "); retrying, dropping data meanwhile";
        }
        std::unique_lock<std::mutex> lock(stop_mutex_);
        // Waits 1, 2, 4, 8, 16 and then 30 seconds between tries; the destructor's notify ends a
        // wait early.
        if (stop_cv_.wait_for(lock, std::chrono::duration<double>(delay), [&] { return stop_; }))
            return;
        delay = std::min(delay * 2, 30.0);
    }
}

void LabPublisher::OnConnect(mosquitto* m, void* p, int rc) {
    auto* self = static_cast<LabPublisher*>(p);
    if (rc != 0) return;
    // Set before birth_ is read: a Birth call that still saw false has already stored its text, so
    // the copy below picks it up.
    self->connected_ = true;
    mosquitto_publish(m, nullptr, self->Topic("state").c_str(), 6, "online", 1, true);
    std::string birth;
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        birth = self->birth_;
        if (!self->was_connected_) self->status_ = "MQTT: connected to " + self->where_;
        else self->status_ = "MQTT: connected to " + self->where_ + " again";
        self->was_connected_ = true;
    }
    if (!birth.empty())
        mosquitto_publish(m, nullptr, self->Topic("birth").c_str(), static_cast<int>(birth.size()),
                          birth.data(), 1, true);
}

void LabPublisher::OnDisconnect(mosquitto*, void* p, int rc) {
    auto* self = static_cast<LabPublisher*>(p);
    // The exchange lets only the change from connected to not connected write a status; failed
    // reconnects stay quiet.
    const bool was = self->connected_.exchange(false);
    if (rc != 0 && was) {
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->status_ = "MQTT: the broker " + self->where_ + " went away; retrying, dropping data meanwhile";
    }
}

bool LabPublisher::Publish(const std::string& topic, const std::string& payload, bool retain, int qos) {
    // Dropped here because the library would queue messages with a QoS above 0 while offline.
    if (m_ == nullptr || !connected_) {
        ++dropped_;
        return false;
    }
    const int rc = mosquitto_publish(m_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                     payload.data(), qos, retain);
    if (rc != MOSQ_ERR_SUCCESS) {
        ++dropped_;
        return false;
    }
    // Counts what the library accepted, not what the broker confirmed.
    ++published_;
    return true;
}

void LabPublisher::Birth(const std::string& json) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        birth_ = json;
    }
    // Kept: a publisher not connected yet sends it once it is (nothing lost).
    if (connected_) Publish(Topic("birth"), json, true, 1);
}

void LabPublisher::Data(const std::string& json) {
    Publish(Topic("data"), json, false, 0);
}

void LabPublisher::Event(const std::string& json) {
    Publish(Topic("event"), json, false, 1);
}

std::string LabPublisher::TakeStatus() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string s;
    // Leaves status_ empty for the next call; of several changes between two calls only the latest
    // is returned.
    s.swap(status_);
    return s;
}

}  // namespace ostrel
