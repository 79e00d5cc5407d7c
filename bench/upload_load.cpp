// The upload service under load: rounds of 200 concurrent uploads of a
// letter-sized PNG to a quillnote-relay process on loopback, while a
// legitimate socket.io pair (a desktop and a phone in one room) forwards 40
// requests a second through the same relay; between the rounds the pair runs
// alone for as long. Reports:
//   - none lost: every upload answered with code 0 and stored byte for byte;
//   - memory: the relay's peak resident growth over its resident memory before
//     the load, against the sum of one round's request bodies in flight
//     (goal: ratio under 2);
//   - the pair's forwarding p99 (phone send -> desktop receive) while the
//     uploads run against its p99 in the quiet stretches of the same run.
//
//   bench_upload_load [--uploads=N] [--rounds=R] [google benchmark flags]
#include "RelayProcess.h"
#include "SioPeer.h"
#include "paper/LoadPngResource.h"
#include "relay/UploadService.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <deque>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using qn::bench::Quantile;
using qn::bench::SioRoom;

// Measures the relay's upload path under load and reports byte-exact storage, memory growth and
// the pair's latency with and without uploads. main reads --uploads and --rounds into g_uploads
// and g_rounds (defaults 200 and 10) before any benchmark runs. The single benchmark iteration
// spawns a relay, warms it, starts a Pair that sends on its own io thread, and then runs rounds of
// UploadAll through one curl multi handle per round. Pair::SetLoaded brackets each round, so every
// pair request is filed as loaded or quiet according to the flag at its send time. A quiet sleep
// follows each round.
int g_uploads = 200;
int g_rounds = 10;
constexpr int kPairRequestsPerSecond = 40;

// Returns paper resource 129 encoded as PNG. If loading leaves the image null, it uses a 560x732
// RGB32 image instead, so the upload body is never empty. Converting to RGB32 before saving gives
// the same pixel format on both paths.
std::string LetterPng()
{
    QImage paper;
    qn::LoadPngResource(paper, 129);   // the textured paper: a letter's size and noise
    if (paper.isNull())
        paper = QImage(560, 732, QImage::Format_RGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    paper.convertToFormat(QImage::Format_RGB32).save(&buffer, "PNG");
    return bytes.toStdString();
}

// Holds one transfer's easy handle, its multipart form and the response text. The vector of these
// is sized once and never grows, so the &answer pointer handed to curl stays valid.
struct Upload {
    CURL* easy = nullptr;
    curl_mime* form = nullptr;
    std::string answer;
};

// Appends size*count bytes to the std::string set as WRITEDATA and returns that same count. If it
// returned less, curl would abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Runs `n` uploads at once; the number answered with code 0.
int UploadAll(int n, const std::string& url, const std::string& png, size_t* bodyBytes)
{
    // All uploads share one file name, so the check code is computed once from it.
    const std::string name = "20261212204312123.png";
    const std::string checkcode = qn::relay::UploadService::CheckCode(name);
    CURLM* multi = curl_multi_init();
    // Caps total connections at n, so each of the n transfers can have a connection of its own
    // instead of queueing.
    curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, long(n));
    std::vector<Upload> uploads(static_cast<size_t>(n));
    // An empty Expect header stops curl from waiting for a 100-continue before sending the body.
    // The one list serves every handle and is freed only after all of them are cleaned up.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    for (Upload& u : uploads) {
        u.easy = curl_easy_init();
        u.form = curl_mime_init(u.easy);
        for (auto [key, value] : {std::pair<const char*, std::string>{"apid", std::string(qn::relay::UploadService::kApid)},
                                  {"checkcode", checkcode},
                                  {"type", std::string(qn::relay::UploadService::kType)}}) {
            curl_mimepart* part = curl_mime_addpart(u.form);
            curl_mime_name(part, key);
            curl_mime_data(part, value.c_str(), CURL_ZERO_TERMINATED);
        }
        curl_mimepart* file = curl_mime_addpart(u.form);
        curl_mime_name(file, "file");
        curl_mime_data(file, png.data(), png.size());
        curl_mime_filename(file, name.c_str());
        curl_easy_setopt(u.easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(u.easy, CURLOPT_MIMEPOST, u.form);
        curl_easy_setopt(u.easy, CURLOPT_HTTPHEADER, headers);
        // An empty proxy string disables any proxy taken from the environment, keeping traffic on
        // loopback.
        curl_easy_setopt(u.easy, CURLOPT_PROXY, "");
        curl_easy_setopt(u.easy, CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(u.easy, CURLOPT_WRITEDATA, &u.answer);
        curl_easy_setopt(u.easy, CURLOPT_TIMEOUT, 120L);
        curl_multi_add_handle(multi, u.easy);
    }
    // Calls perform until no transfer is running, waiting up to 100 ms for socket activity between
    // calls.
    int running = 0;
    do {
        curl_multi_perform(multi, &running);
        if (running)
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    } while (running);
    int good = 0;
    for (Upload& u : uploads) {
        curl_off_t sent = 0;
        // Adds the bytes actually sent to *bodyBytes. The caller passes a fresh counter each round
        // to get one round's total. An answer counts as good only if it contains "code":0.
        curl_easy_getinfo(u.easy, CURLINFO_SIZE_UPLOAD_T, &sent);
        *bodyBytes += size_t(sent);
        good += u.answer.find("\"code\":0") != std::string::npos ? 1 : 0;
        curl_multi_remove_handle(multi, u.easy);
        curl_mime_free(u.form);
        curl_easy_cleanup(u.easy);
    }
    curl_slist_free_all(headers);
    curl_multi_cleanup(multi);
    return good;
}

// The legitimate pair, on a thread of its own: its phone sends at a steady
// rate; each request's latency is kept by whether uploads ran when it was sent.
class Pair {
public:
    // onRequest runs on the io thread for each request the desktop receives. It expects sequence
    // numbers in send order and pairs each with the oldest in-flight entry. For example, after
    // sending 0, 1 and 2, receiving 0 moves m_nextReceive to 1 and leaves 2 in flight. A wrong
    // seq, or one that arrives with nothing in flight, is only counted and leaves the queue
    // untouched.
    explicit Pair(unsigned short port) : m_room(m_io, port)
    {
        m_room.onRequest = [this](int seq) {
            const auto now = Clock::now();
            if (seq != m_nextReceive || m_inFlight.empty()) {
                ++m_outOfOrder;
                return;
            }
            ++m_nextReceive;
            const auto [at, loaded] = m_inFlight.front();
            m_inFlight.pop_front();
            (loaded ? m_loaded : m_quiet).push_back(std::chrono::duration<double, std::milli>(now - at).count());
            // m_pending is an atomic copy of the queue size, so Stop can poll it from another
            // thread without touching the deque.
            m_pending = static_cast<long long>(m_inFlight.size());
        };
    }
    ~Pair() { Stop(); }

    // Waits until the phone has joined, then sends until Stop().
    bool Start()
    {
        // Runs the io_context on the caller's thread in 20 ms slices for up to 10 s, until the
        // phone is online or the room reports loss. Only after that is the first Tick sent and the
        // io thread started.
        const auto bound = Clock::now() + std::chrono::seconds(10);
        while (!m_room.online && !m_room.Lost() && Clock::now() < bound)
            m_io.run_for(std::chrono::milliseconds(20));
        if (!m_room.online)
            return false;
        Tick();
        m_thread = std::thread([this] { m_io.run(); });
        return true;
    }
    void Stop()
    {
        if (!m_thread.joinable())
            return;
        // Once set, the next timer callback does not reschedule. The 50 ms sleep (two 25 ms send
        // intervals) lets a Tick already running finish. After that, up to 5 s are allowed for
        // answers before the io_context stops.
        m_stopping = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2000 / kPairRequestsPerSecond));   // a send under way
        // What is on the way still arrives.
        const auto bound = Clock::now() + std::chrono::seconds(5);
        while (m_pending > 0 && Clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        m_io.stop();
        m_thread.join();
    }
    void SetLoaded(bool loaded) { m_loadedNow = loaded; }

    // After Stop().
    std::vector<double>& Quiet() { return m_quiet; }
    std::vector<double>& Loaded() { return m_loaded; }
    // Sent minus recorded. Requests dropped as out of order are never recorded, so they also count
    // here.
    long long Lost() const { return m_sent - static_cast<long long>(m_quiet.size() + m_loaded.size()); }
    long long OutOfOrder() const { return m_outOfOrder; }
    bool PeersLost() const { return m_room.Lost(); }

private:
    void Tick()
    {
        // Queues the send time and the current load flag before sending, so the receive handler
        // can pop them in FIFO order.
        m_inFlight.emplace_back(Clock::now(), m_loadedNow.load());
        m_room.SendRequest(m_nextSend++);
        ++m_sent;
        m_pending = static_cast<long long>(m_inFlight.size());
        // Reschedules 25 ms (1,000,000/40 µs) after this call, so the time Tick itself takes adds
        // to each gap.
        m_timer.expires_after(std::chrono::microseconds(1000000 / kPairRequestsPerSecond));
        m_timer.async_wait([this](boost::system::error_code ec) {
            if (!ec && !m_stopping)
                Tick();
        });
    }

    asio::io_context m_io;
    SioRoom m_room;
    asio::steady_timer m_timer{m_io};
    std::thread m_thread;
    // These three are atomic because the main thread writes or polls them while the io thread
    // runs. The deque and counters are read only after Stop has joined the thread.
    std::atomic<bool> m_loadedNow{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<long long> m_pending{0};
    std::deque<std::pair<Clock::time_point, bool>> m_inFlight;
    int m_nextSend = 0, m_nextReceive = 0;
    long long m_sent = 0, m_outOfOrder = 0;
    std::vector<double> m_quiet, m_loaded;
};

void BM_ConcurrentUploads(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::string png = LetterPng();
    for (auto _ : state) {
        const QString store = dir.filePath("store");
        // A new relay process for each iteration, with its store in the temporary directory.
        RelayProcess relay({"--store", store.toStdString(), "--store-quota", "4096", "--upload-rate", "1000000"});
        const std::string url = "http://127.0.0.1:" + std::to_string(relay.Port()) + std::string(qn::relay::UploadService::kUploadPath);
        size_t warmBytes = 0;
        // Two warm-up uploads happen before the memory baseline is taken. They also land in the
        // store, which is why the check below expects wanted + 2 files.
        UploadAll(2, url, png, &warmBytes);   // first-use allocations belong to the baseline
        Pair pair(relay.Port());
        if (!pair.Start()) {
            state.SkipWithError("the socket.io pair did not join");
            return;
        }
        // The resident baseline is taken after warm-up and after the pair has joined, so neither
        // counts as growth.
        const long before = relay.ResidentKiB();
        size_t bodyBytes = 0;
        int good = 0;
        double loadSeconds = 0;
        for (int round = 0; round < g_rounds; ++round) {
            const auto start = Clock::now();
            pair.SetLoaded(true);
            size_t roundBytes = 0;
            good += UploadAll(g_uploads, url, png, &roundBytes);
            pair.SetLoaded(false);
            const auto took = Clock::now() - start;
            loadSeconds += std::chrono::duration<double>(took).count();
            // Keeps the largest single round rather than the sum, because the memory goal compares
            // against one round in flight. For example, 200 bodies of 500 KiB come to about 98
            // MiB.
            bodyBytes = std::max(bodyBytes, roundBytes);
            // The quiet stretch lasts as long as the round took, and at least 1 s, so both latency
            // samples cover similar spans.
            std::this_thread::sleep_for(std::max<Clock::duration>(took, std::chrono::seconds(1)));   // the quiet stretch
        }
        pair.Stop();
        const long peak = relay.PeakKiB();

        int stored = 0;
        for (const QString& f : QDir(store).entryList(QDir::Files)) {
            QFile file(store + "/" + f);
            stored += file.open(QIODevice::ReadOnly) && file.readAll().toStdString() == png ? 1 : 0;
        }
        const int wanted = g_uploads * g_rounds;
        const double quietP99 = Quantile(pair.Quiet(), 0.99);
        const double loadedP99 = Quantile(pair.Loaded(), 0.99);
        // Growth in KiB times 1024 gives bytes, divided by body bytes. For example, 150 MiB of
        // growth against 100 MiB of bodies gives 1.5.
        const double memoryRatio = double(peak - before) * 1024 / double(bodyBytes);
        state.counters["uploads"] = good;
        state.counters["picture_kib"] = double(png.size()) / 1024;
        state.counters["bodies_mib"] = double(bodyBytes) / (1 << 20);
        state.counters["peak_growth_mib"] = double(peak - before) / 1024;
        state.counters["memory_ratio"] = memoryRatio;
        state.counters["pair_p99_quiet_ms"] = quietP99;
        state.counters["pair_p99_load_ms"] = loadedP99;
        // A quiet p99 of zero reports a ratio of 0 instead of dividing by it.
        state.counters["pair_p99_ratio"] = quietP99 > 0 ? loadedP99 / quietP99 : 0;
        std::printf("%d rounds of %d concurrent uploads of a %.0f KiB picture (%.2f s of uploading a round): %d answered, %d stored; "
                    "relay peak growth %.1f MiB for %.1f MiB of bodies in flight, ratio %.2f (goal < 2); "
                    "the pair's p99 %.2f ms under the uploads (%zu requests) against %.2f ms quiet (%zu), ratio %.2f; "
                    "pair lost %lld, out of order %lld\n",
                    g_rounds, g_uploads, double(png.size()) / 1024, loadSeconds / g_rounds, good, stored, double(peak - before) / 1024,
                    double(bodyBytes) / (1 << 20), memoryRatio, loadedP99, pair.Loaded().size(), quietP99, pair.Quiet().size(),
                    quietP99 > 0 ? loadedP99 / quietP99 : 0.0, pair.Lost(), pair.OutOfOrder());
        // A stored file counts only if its bytes equal the PNG exactly.
        if (good != wanted || stored != wanted + 2) {
            state.SkipWithError(("lost uploads: " + std::to_string(good) + " answered, " + std::to_string(stored) + " stored").c_str());
            return;
        }
        if (pair.Lost() != 0 || pair.OutOfOrder() != 0 || pair.PeersLost())
            state.SkipWithError("the pair's requests were dropped or reordered");
    }
}
BENCHMARK(BM_ConcurrentUploads)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // Removes --uploads= and --rounds= before Qt and Google Benchmark parse the arguments. atoi
    // turns a non-number into 0, and max then raises that to 1.
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--uploads=", 10) == 0)
            g_uploads = std::max(1, std::atoi(argv[i] + 10));
        else if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            g_rounds = std::max(1, std::atoi(argv[i] + 9));
        else
            rest.push_back(argv[i]);
    }
    // Uses the offscreen platform unless another is set, so the QGuiApplication that the PNG
    // encoding relies on starts without a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int count = static_cast<int>(rest.size());
    QGuiApplication app(count, rest.data());
    // With SIGPIPE ignored, writing to a socket the relay has closed returns an error instead of
    // ending the process.
    signal(SIGPIPE, SIG_IGN);
    // Initialised before any curl handle is made and cleaned up only after all benchmarks finish.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
