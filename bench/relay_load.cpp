// Relay load: N rooms (default 1,000), each a desktop and a phone on loopback,
// every phone sending R requests per second (default 10) for D seconds
// (default 60) through a quillnote-relay process. Reports the p50/p99
// forwarding latency (phone send -> desktop receive), the relay's peak memory
// and every request that did not arrive in order. A short run with 10 rooms
// first gives the unloaded baseline; the ratio p99(load)/p99(baseline) says
// what the load costs.
//
//   bench_relay_load [--duration=S] [--rooms=N] [--rate=R] [google benchmark flags]
//
// The relay binary is found next to this one (../relay/quillnote-relay) or in
// QN_RELAY_BINARY. The clients speak websocket themselves (plain Boost.Asio),
// so nothing here depends on the websocket library under test.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <boost/asio.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

struct Settings {
    int durationSeconds = 60;
    int rooms = 1000;
    int rate = 10;
};

// ---- the relay process -------------------------------------------------------

class RelayProcess {
public:
    RelayProcess()
    {
        std::string binary;
        if (const char* env = std::getenv("QN_RELAY_BINARY"))
            binary = env;
        else
            binary = (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "relay" / "quillnote-relay").string();
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string listen = "127.0.0.1:0";
        char* argv[] = {binary.data(), const_cast<char*>("--listen"), listen.data(), nullptr};
        if (posix_spawn(&m_pid, binary.c_str(), &actions, nullptr, argv, environ) != 0)
            throw std::runtime_error("cannot start " + binary);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out[0]);
        const auto colon = line.rfind(':');
        if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos)
            throw std::runtime_error("relay did not start: " + line);
        m_port = static_cast<unsigned short>(std::stoi(line.substr(colon + 1)));
    }
    ~RelayProcess()
    {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    unsigned short Port() const { return m_port; }
    // Peak resident memory of the relay in KiB.
    long PeakKiB() const
    {
        std::ifstream in("/proc/" + std::to_string(m_pid) + "/status");
        std::string key;
        long value = 0;
        while (in >> key) {
            if (key == "VmHWM:") {
                in >> value;
                return value;
            }
            in.ignore(1 << 10, '\n');
        }
        return 0;
    }

    // CPU time (user + system) the relay has used so far, in seconds.
    double CpuSeconds() const
    {
        std::ifstream in("/proc/" + std::to_string(m_pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Fields after the command name, which is in parentheses: utime and stime are the 12th and 13th.
        std::istringstream rest(stat.substr(stat.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        for (int i = 1; i <= 13 && rest >> field; ++i)
            if (i >= 12)
                ticks += std::stod(field);
        return ticks / double(sysconf(_SC_CLK_TCK));
    }

private:
    pid_t m_pid = 0;
    unsigned short m_port = 0;
};

// ---- a minimal websocket client ----------------------------------------------

std::string HttpExchange(tcp::socket& socket, const std::string& request, std::string& rest)
{
    asio::write(socket, asio::buffer(request));
    std::string data;
    const size_t n = asio::read_until(socket, asio::dynamic_buffer(data), "\r\n\r\n");
    rest = data.substr(n);
    return data.substr(0, n);
}

class Peer : public std::enable_shared_from_this<Peer> {
public:
    std::function<void(const std::string&)> onText;

    Peer(asio::io_context& io, unsigned short port) : m_socket(io)
    {
        const tcp::endpoint server(asio::ip::make_address("127.0.0.1"), port);
        std::string rest;
        {
            tcp::socket hs(io);
            hs.connect(server);
            std::string head = HttpExchange(hs, "POST /socket.io/1/ HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", rest);
            boost::system::error_code ec;
            asio::read(hs, asio::dynamic_buffer(rest), ec);
            if (head.find(" 200 ") == std::string::npos)
                throw std::runtime_error("handshake refused");
            sid = rest.substr(0, rest.find(':'));
        }
        m_socket.connect(server);
        m_socket.set_option(tcp::no_delay(true));
        const std::string head = HttpExchange(m_socket,
            "GET /socket.io/1/websocket/" + sid + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
            "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n", m_in);
        if (head.find(" 101 ") == std::string::npos)
            throw std::runtime_error("websocket refused");
    }

    void Start()
    {
        Parse();
        Read();
    }

    void Send(const std::string& text)
    {
        std::string frame;
        frame += static_cast<char>(0x81);
        const size_t n = text.size();
        if (n < 126) {
            frame += static_cast<char>(0x80 | n);
        } else if (n < 65536) {
            frame += static_cast<char>(0x80 | 126);
            frame += static_cast<char>(n >> 8);
            frame += static_cast<char>(n & 0xFF);
        } else {
            frame += static_cast<char>(0x80 | 127);
            for (int i = 7; i >= 0; --i)
                frame += static_cast<char>((n >> (8 * i)) & 0xFF);
        }
        const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
        frame.append(reinterpret_cast<const char*>(mask), 4);
        for (size_t i = 0; i < n; ++i)
            frame += static_cast<char>(text[i] ^ mask[i % 4]);
        m_out.push_back(std::move(frame));
        if (m_out.size() == 1)
            Write();
    }

    bool closed = false;
    std::string sid;

private:
    void Write()
    {
        auto self = shared_from_this();
        asio::async_write(m_socket, asio::buffer(m_out.front()), [this, self](boost::system::error_code ec, size_t) {
            if (ec) {
                closed = true;
                return;
            }
            m_out.pop_front();
            if (!m_out.empty())
                Write();
        });
    }

    void Read()
    {
        auto self = shared_from_this();
        m_socket.async_read_some(asio::buffer(m_chunk), [this, self](boost::system::error_code ec, size_t n) {
            if (ec) {
                closed = true;
                return;
            }
            m_in.append(m_chunk, n);
            Parse();
            Read();
        });
    }

    void Parse()
    {
        for (;;) {
            if (m_in.size() < 2)
                return;
            const auto* b = reinterpret_cast<const unsigned char*>(m_in.data());
            const int opcode = b[0] & 0x0F;
            size_t len = b[1] & 0x7F;
            size_t pos = 2;
            if (len == 126) {
                if (m_in.size() < 4)
                    return;
                len = (size_t(b[2]) << 8) | b[3];
                pos = 4;
            } else if (len == 127) {
                if (m_in.size() < 10)
                    return;
                len = 0;
                for (int i = 0; i < 8; ++i)
                    len = (len << 8) | b[2 + i];
                pos = 10;
            }
            if (m_in.size() < pos + len)
                return;
            const std::string payload = m_in.substr(pos, len);
            m_in.erase(0, pos + len);
            if (opcode == 1 && onText)
                onText(payload);
            else if (opcode == 8)
                closed = true;
        }
    }

    tcp::socket m_socket;
    std::string m_in;
    char m_chunk[16384];
    std::deque<std::string> m_out;
};

// ---- one load run -------------------------------------------------------------

struct Result {
    double p50Ms = 0, p99Ms = 0, maxMs = 0;
    long long sent = 0, received = 0, outOfOrder = 0, lostPeers = 0;
    long peakKiB = 0;
    double relayCpuSeconds = 0;  // while the phones were sending
};

struct Room {
    std::shared_ptr<Peer> desktop, phone;
    std::deque<Clock::time_point> inFlight;
    int nextSend = 0, nextReceive = 0;
    bool online = false;
    std::unique_ptr<asio::steady_timer> timer;
};

// A penwork of 40 points, like one stroke of a character; intervals[0] carries the sequence number.
std::string Request(int seq)
{
    std::string strokes, intervals = std::to_string(seq);
    for (int i = 0; i < 40; ++i) {
        strokes += std::to_string(100 + i * 3) + "," + std::to_string(120 + (i * 7) % 90) + ",";
        if (i)
            intervals += ",2";
    }
    strokes += "-1,0";
    intervals += ",0";
    return R"(5::/navi:{"name":"msg","args":[{"type":"penwork","width":300,"height":300,"strokes":[)" + strokes
           + R"(],"intervals":[)" + intervals + "]}]}";
}

int SequenceOf(const std::string& frame)
{
    const auto at = frame.find("\"intervals\":[");
    return at == std::string::npos ? -1 : std::atoi(frame.c_str() + at + 13);
}

void Pump(asio::io_context& io, const std::function<bool()>& done, std::chrono::seconds bound)
{
    const auto end = Clock::now() + bound;
    while (!done() && Clock::now() < end)
        io.run_for(std::chrono::milliseconds(20));
}

Result RunLoad(int rooms, int rate, int seconds)
{
    RelayProcess relay;
    asio::io_context io;
    std::vector<Room> all(rooms);
    std::vector<double> latencies;
    latencies.reserve(size_t(rooms) * rate * seconds + 16);
    Result result;

    for (Room& room : all) {
        room.desktop = std::make_shared<Peer>(io, relay.Port());
        room.phone = std::make_shared<Peer>(io, relay.Port());
        Room* r = &room;
        room.desktop->onText = [r, &latencies, &result](const std::string& text) {
            if (text == "2::") {
                r->desktop->Send("2::");
            } else if (text.find("\"guest_status\"") != std::string::npos) {
                r->online = text.find("\"online\":true") != std::string::npos;
            } else if (text.find("\"name\":\"msg\"") != std::string::npos) {
                const auto now = Clock::now();
                if (SequenceOf(text) != r->nextReceive || r->inFlight.empty()) {
                    ++result.outOfOrder;
                    return;
                }
                ++r->nextReceive;
                latencies.push_back(std::chrono::duration<double, std::milli>(now - r->inFlight.front()).count());
                r->inFlight.pop_front();
                ++result.received;
            }
        };
        room.phone->onText = [r](const std::string& text) {
            if (text == "2::")
                r->phone->Send("2::");
        };
        room.desktop->Start();
        room.phone->Start();
        room.desktop->Send("1::/navi");
        room.desktop->Send(R"(5::/navi:{"name":"create","args":[")" + room.desktop->sid + "\",null]}");
        room.phone->Send("1::/navi");
        room.phone->Send(R"(5::/navi:{"name":"join","args":[")" + room.desktop->sid + "\"]}");
    }
    Pump(io, [&] { return std::all_of(all.begin(), all.end(), [](const Room& r) { return r.online; }); }, std::chrono::seconds(30));

    // Each phone sends on its own timer, the starts spread over one period.
    const auto period = std::chrono::microseconds(1000000 / rate);
    const double cpuBefore = relay.CpuSeconds();
    const auto start = Clock::now();
    const auto stop = start + std::chrono::seconds(seconds);
    for (int i = 0; i < rooms; ++i) {
        Room& room = all[i];
        room.timer = std::make_unique<asio::steady_timer>(io, start + period * i / rooms);
        auto tick = std::make_shared<std::function<void(boost::system::error_code)>>();
        *tick = [&room, tick, period, stop, &result](boost::system::error_code ec) {
            if (ec || Clock::now() >= stop)
                return;
            room.inFlight.push_back(Clock::now());
            room.phone->Send(Request(room.nextSend++));
            ++result.sent;
            room.timer->expires_at(room.timer->expiry() + period);
            room.timer->async_wait(*tick);
        };
        room.timer->async_wait(*tick);
    }
    Pump(io, [&] { return Clock::now() >= stop; }, std::chrono::seconds(seconds + 5));
    Pump(io, [&] { return result.received + result.outOfOrder >= result.sent; }, std::chrono::seconds(10));

    for (const Room& room : all)
        result.lostPeers += room.desktop->closed + room.phone->closed;
    result.peakKiB = relay.PeakKiB();
    result.relayCpuSeconds = relay.CpuSeconds() - cpuBefore;
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        result.p50Ms = latencies[latencies.size() / 2];
        result.p99Ms = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
        result.maxMs = latencies.back();
    }
    return result;
}

Settings g_settings;

void BM_RelayLoad(benchmark::State& state)
{
    Result baseline, load;
    for (auto _ : state) {
        baseline = RunLoad(10, g_settings.rate, std::min(5, g_settings.durationSeconds));
        load = RunLoad(g_settings.rooms, g_settings.rate, g_settings.durationSeconds);
    }
    const long long dropped = load.sent - load.received;
    state.counters["rooms"] = g_settings.rooms;
    state.counters["seconds"] = g_settings.durationSeconds;
    state.counters["sent"] = double(load.sent);
    state.counters["dropped"] = double(dropped);
    state.counters["out_of_order"] = double(load.outOfOrder);
    state.counters["lost_peers"] = double(load.lostPeers);
    state.counters["p50_ms"] = load.p50Ms;
    state.counters["p99_ms"] = load.p99Ms;
    state.counters["max_ms"] = load.maxMs;
    state.counters["base_p99_ms"] = baseline.p99Ms;
    state.counters["p99_ratio"] = baseline.p99Ms > 0 ? load.p99Ms / baseline.p99Ms : 0;
    state.counters["peak_MiB"] = load.peakKiB / 1024.0;
    state.counters["base_peak_MiB"] = baseline.peakKiB / 1024.0;
    const double cpuPerRequest = load.received > 0 ? load.relayCpuSeconds * 1e6 / double(load.received) : 0;
    state.counters["relay_cpu_us_per_req"] = cpuPerRequest;
    std::printf("relay load: %d rooms x %d req/s x %d s: sent %lld, dropped %lld, out of order %lld, lost peers %lld; "
                "latency p50 %.2f ms, p99 %.2f ms (baseline p99 %.2f ms, ratio %.2f), max %.2f ms; relay peak %.1f MiB "
                "(baseline %.1f MiB); relay CPU %.1f us per request\n",
                g_settings.rooms, g_settings.rate, g_settings.durationSeconds, load.sent, dropped, load.outOfOrder,
                load.lostPeers, load.p50Ms, load.p99Ms, baseline.p99Ms,
                baseline.p99Ms > 0 ? load.p99Ms / baseline.p99Ms : 0.0, load.maxMs, load.peakKiB / 1024.0,
                baseline.peakKiB / 1024.0, cpuPerRequest);
    if (dropped != 0 || load.outOfOrder != 0 || load.lostPeers != 0)
        state.SkipWithError("requests were dropped or reordered");
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--duration=", 11) == 0)
            g_settings.durationSeconds = std::max(1, std::atoi(argv[i] + 11));
        else if (std::strncmp(argv[i], "--rooms=", 8) == 0)
            g_settings.rooms = std::max(1, std::atoi(argv[i] + 8));
        else if (std::strncmp(argv[i], "--rate=", 7) == 0)
            g_settings.rate = std::clamp(std::atoi(argv[i] + 7), 1, 1000);
        else
            rest.push_back(argv[i]);
    }
    signal(SIGPIPE, SIG_IGN);
    benchmark::RegisterBenchmark("RelayLoad", BM_RelayLoad)->Iterations(1)->Unit(benchmark::kSecond);
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
