// lab_load [SECONDS] [PUBLISHERS] [CHANNELS] [RATE]: the lab's load on one
// MQTT broker, on loopback. Starts mosquitto on a free port (a private
// folder; nothing of yours is read or written), then PUBLISHERS (default 16)
// publishers in this process, each as ostrel's (LabPublisher, on its own
// network thread) with the data payload of CHANNELS (default 256) live
// values, RATE (default 10) refreshes per second, for SECONDS (default 20);
// a subscriber in this process takes every data message. Each message
// carries the time it was made, so the subscriber measures the latency from
// refresh to subscriber. Prints the messages per second delivered, the
// latency's median and 99th percentile, the broker's CPU share, and the
// publishers' added CPU per publisher (this process's CPU less the
// subscriber's thread, over the publishers).
//
// Run by hand (it is no test): build/release/bin/lab_load.
#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lab/lab_payloads.h"
#include "lab/lab_publisher.h"

extern char** environ;

namespace {

using namespace ostrel;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ThreadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

double ProcessCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double PidCpu(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s;
    std::getline(in, s);
    const std::size_t close = s.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream f(s.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; f >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

struct Subscriber {
    std::mutex mutex;
    std::vector<double> latency;
    std::atomic<std::uint64_t> messages{0};
    std::atomic<double> cpu{0};
};

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    const int publishers = argc > 2 ? std::atoi(argv[2]) : 16;
    const int channels = argc > 3 ? std::atoi(argv[3]) : 256;
    const double rate = argc > 4 ? std::atof(argv[4]) : 10.0;

    std::string dir = (std::filesystem::temp_directory_path() / "ostrel_lab_loadXXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) return 1;
    const int port = FreePort();
    std::ofstream(dir + "/broker.conf") << "listener " << port
                                        << " 127.0.0.1\nallow_anonymous true\npersistence false\nset_tcp_nodelay true\n";
    std::string program = "/usr/sbin/mosquitto";
    std::vector<std::string> args{program, "-c", dir + "/broker.conf"};
    std::vector<char*> av;
    for (auto& a : args) av.push_back(a.data());
    av.push_back(nullptr);
    pid_t broker = -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, (dir + "/broker.log").c_str(), O_WRONLY | O_CREAT, 0644);
    const int spawned = posix_spawn(&broker, program.c_str(), &fa, nullptr, av.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (spawned != 0) {
        std::fprintf(stderr, "lab_load: cannot start %s\n", program.c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // The subscriber: every data message, its latency from the time it carries.
    mosquitto_lib_init();
    Subscriber sub;
    mosquitto* s = mosquitto_new(nullptr, true, &sub);
    mosquitto_message_callback_set(s, [](mosquitto*, void* p, const mosquitto_message* m) {
        auto* self = static_cast<Subscriber*>(p);
        const double now = Now();
        const std::string payload(static_cast<const char*>(m->payload), static_cast<std::size_t>(m->payloadlen));
        const std::size_t at = payload.find("\"time\":");
        if (at == std::string::npos) return;
        const double sent = std::atof(payload.c_str() + at + 7);
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->latency.push_back(now - sent);
        }
        ++self->messages;
        self->cpu = ThreadCpu();  // this callback's thread: the subscriber's own
    });
    mosquitto_int_option(s, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect(s, "127.0.0.1", port, 30);
    mosquitto_subscribe(s, nullptr, "load/+/data", 0);
    mosquitto_loop_start(s);

    // The publishers, each with its crate's channels; the data of one
    // refresh built as ostrel builds it.
    ConfigState cfg{};
    FerrunClear(cfg);
    int n = 0;
    for (int m = 0; m < kModules && n < channels; ++m)
        for (int c = 0; c < kChannels && n < channels; ++c, ++n) {
            cfg.table[m][c].flags |= kFlagOn;
            cfg.table[m][c].rate = 1000;
        }
    bool takes_part[kModules];
    std::fill(std::begin(takes_part), std::end(takes_part), true);
    DisplayFrame frame{};
    for (int m = 0; m < kModules; ++m)
        for (int c = 0; c < kChannels; ++c) {
            frame.value_set[m][c] = true;
            frame.value[m][c] = 1.25 + 0.001 * c;
        }
    std::vector<std::unique_ptr<LabPublisher>> pubs;
    MqttUrl url;
    url.host = "127.0.0.1";
    url.port = port;
    url.prefix = "load";
    for (int i = 0; i < publishers; ++i) {
        pubs.push_back(std::make_unique<LabPublisher>());
        pubs.back()->Start(url, "LOAD" + std::to_string(i), 10);
    }
    for (int k = 0; k < 200 && !std::all_of(pubs.begin(), pubs.end(), [](auto& p) { return p->connected(); }); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    const double cpu0 = ProcessCpu(), broker0 = PidCpu(broker), sub0 = sub.cpu.load();
    const double t0 = Now();
    std::uint64_t sent = 0;
    double build_cpu = 0;
    for (double next = t0; Now() < t0 + seconds; next += 1.0 / rate) {
        while (Now() < next) std::this_thread::sleep_for(std::chrono::microseconds(200));
        for (auto& p : pubs) {
            DataState d;
            d.time = Now();
            d.running = true;
            const double c0 = ThreadCpu();
            const std::string json = DataPayload(cfg, 32, frame, d, takes_part);
            build_cpu += ThreadCpu() - c0;
            p->Data(json);
            ++sent;
        }
    }
    const double wall = Now() - t0;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double cpu = ProcessCpu() - cpu0, broker_cpu = PidCpu(broker) - broker0;
    const double sub_cpu = sub.cpu.load() - sub0;
    std::vector<double> lat;
    {
        std::lock_guard<std::mutex> lock(sub.mutex);
        lat = sub.latency;
    }
    std::sort(lat.begin(), lat.end());
    auto pct = [&](double q) { return lat.empty() ? std::nan("") : lat[static_cast<std::size_t>(q * (lat.size() - 1))]; };
    std::uint64_t dropped = 0;
    for (auto& p : pubs) dropped += p->dropped();
    std::printf("%d publishers x %d channels at %.0f Hz for %.1f s: %llu messages sent, %llu delivered "
                "(%.0f per second), %llu dropped\n",
                publishers, channels, rate, wall, static_cast<unsigned long long>(sent),
                static_cast<unsigned long long>(sub.messages.load()), sub.messages.load() / wall,
                static_cast<unsigned long long>(dropped));
    std::printf("latency refresh to subscriber: median %.3f ms, 99th percentile %.3f ms\n",
                pct(0.5) * 1e3, pct(0.99) * 1e3);
    std::printf("broker: %.2f %% of a core\n", 100 * broker_cpu / wall);
    std::printf("publishers: %.3f %% of a core each (the payload's making %.3f %%, the client %.3f %%)\n",
                100 * (cpu - sub_cpu) / wall / publishers, 100 * build_cpu / wall / publishers,
                100 * (cpu - sub_cpu - build_cpu) / wall / publishers);

    pubs.clear();
    mosquitto_disconnect(s);
    mosquitto_loop_stop(s, true);
    mosquitto_destroy(s);
    ::kill(broker, SIGTERM);
    ::waitpid(broker, nullptr, 0);
    std::filesystem::remove_all(dir);
    return 0;
}
