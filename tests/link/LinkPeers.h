/*
 * Test peers for the link tests. NodeSioServer runs tests/link/sio_server.cjs under node as a
 * child process and reports the port it listens on. FakeHttpServer listens on loopback and runs
 * its Boost.Asio loop on its own thread: each accepted connection gets a Session whose scripted
 * Reply is written piece by piece, after the request headers or at once. Recorder is written from
 * listener threads and read or waited on from the test thread, with one mutex and condition
 * variable guarding its event list.
 */
#pragma once
// Peers for the link tests: the real socket.io 0.9.19 server run by node, and
// a small HTTP server that answers with canned bytes (or never answers).
#include "support/LoopbackListen.h"
#include "support/NodeScript.h"

#include <QString>

#include <boost/asio.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace linktest {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// tests/link/sio_server.cjs as a child process; lines it prints are collected.
class NodeSioServer : public qn::test::NodeScript {
public:
    NodeSioServer() : NodeScript("tests/link/sio_server.cjs") {}

    // Starts the server and waits for its port. port 0: any free port.
    bool Start(const std::vector<std::string>& args = {}, int port = 0)
    {
        QStringList list;
        for (const std::string& a : args)
            list << QString::fromStdString(a);
        return NodeScript::Start(list, port);
    }
};

// Answers connection i with replies[i] (the last one repeats), written in the
// given pieces with a pause between them. An empty reply list: accepts and
// never answers (a blackhole). Records every request it read.
class FakeHttpServer {
public:
    struct Reply {
        // Connection i gets replies[i], and every connection past the end gets the last entry;
        // with no replies at all each connection gets a default Reply, which never answers.
        std::vector<std::string> pieces;  // empty: never answer this connection
        bool keepOpen = false;
        bool atOnce = false;  // answer on accepting, without waiting for the request
    };

    // Members are built in declaration order, so io_ exists before acceptor_ is bound to it. The
    // listener is open and the first accept is queued before the thread starts io_.run(), so a
    // client may connect as soon as the constructor returns.
    explicit FakeHttpServer(std::vector<Reply> replies) : replies_(std::move(replies)), acceptor_(io_)
    {
        port_ = qn::test::LoopbackListen(acceptor_);
        Accept();
        thread_ = std::thread([this] { io_.run(); });
    }

    ~FakeHttpServer()
    {
        // Stopping the loop first makes run() return, so the join cannot wait on pending reads,
        // writes or pauses.
        io_.stop();
        thread_.join();
    }

    int Port() const { return port_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Atomic because the accept handler increments it on the io thread while the test thread reads
    // it.
    int Connections() const { return connections_; }
    std::vector<std::string> Requests()
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    using tcp = boost::asio::ip::tcp;
    // The streambuf collects request bytes. The timer spaces the pieces. next indexes the piece to
    // write after the current one.
    struct Session {
        tcp::socket socket;
        boost::asio::streambuf in;
        boost::asio::steady_timer pause;
        std::size_t next = 0;
        Reply reply;
        explicit Session(boost::asio::io_context& io) : socket(io), pause(io) {}
    };

    // Each accept gets a fresh Session. The Session is kept in sessions_ so that connections which
    // are never answered stay open, and it is captured in every handler so it outlives them.
    // sessions_ is only touched on the io thread, so it takes no lock. An accept error, such as
    // after stop, ends the accept chain, because Accept is re-armed only on success.
    void Accept()
    {
        auto s = std::make_shared<Session>(io_);
        acceptor_.async_accept(s->socket, [this, s](const boost::system::error_code& ec) {
            if (ec)
                return;
            const int index = connections_++;
            s->reply = replies_.empty() ? Reply{} : replies_[std::min<std::size_t>(index, replies_.size() - 1)];
            sessions_.push_back(s);
            if (s->reply.atOnce)
                WriteNext(s);
            // Only the n bytes up to and including the blank line that ends the headers are
            // recorded; any body bytes already read are ignored. An atOnce reply is written before
            // this read finishes, and the request is still recorded when it arrives.
            boost::asio::async_read_until(s->socket, s->in, "\r\n\r\n",
                                          [this, s](const boost::system::error_code& e, std::size_t n) {
                                              if (e)
                                                  return;
                                              std::string req(boost::asio::buffers_begin(s->in.data()),
                                                              boost::asio::buffers_begin(s->in.data()) + n);
                                              {
                                                  std::lock_guard lock(mutex_);
                                                  requests_.push_back(req);
                                              }
                                              if (!s->reply.atOnce)
                                                  WriteNext(s);
                                          });
            Accept();
        });
    }

    // Writes one piece, waits 100 ms, then recurses, and it waits after the last piece as well.
    // For pieces {"a","b"}: write a, pause, write b, pause, then shut down and close unless
    // keepOpen is set. With no pieces, it returns without closing, which leaves a blackhole.
    void WriteNext(const std::shared_ptr<Session>& s)
    {
        if (s->next >= s->reply.pieces.size()) {
            if (!s->reply.pieces.empty() && !s->reply.keepOpen) {
                boost::system::error_code ignored;
                s->socket.shutdown(tcp::socket::shutdown_both, ignored);
                s->socket.close(ignored);
            }
            return;
        }
        // The copy is held in a shared_ptr captured by the write handler, so the buffer lives
        // until async_write completes.
        auto piece = std::make_shared<std::string>(s->reply.pieces[s->next++]);
        boost::asio::async_write(s->socket, boost::asio::buffer(*piece),
                                 [this, s, piece](const boost::system::error_code& e, std::size_t) {
                                     if (e)
                                         return;
                                     s->pause.expires_after(100ms);
                                     s->pause.async_wait([this, s](const boost::system::error_code&) { WriteNext(s); });
                                 });
    }

    std::vector<Reply> replies_;
    boost::asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
    std::vector<std::shared_ptr<Session>> sessions_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::atomic<int> connections_{0};
    int port_ = 0;
};

// Thread-safe record of what the client's listeners saw.
class Recorder {
public:
    // Appends under the lock and then wakes every WaitFor caller, so each waiter re-checks its
    // predicate against the new list.
    void Add(std::string what)
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(what));
        changed_.notify_all();
    }
    std::vector<std::string> Events()
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::size_t Count(const std::string& what)
    {
        std::lock_guard lock(mutex_);
        return std::size_t(std::count(events_.begin(), events_.end(), what));
    }
    // Returns whether pred held when the wait ended, so false means the limit passed first. pred
    // runs while the mutex is held, so it must not call back into this Recorder, because
    // std::mutex is not recursive.
    bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& pred, std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return pred(events_); });
    }
    bool WaitForCount(const std::string& what, std::size_t n, std::chrono::milliseconds limit)
    {
        // True once at least n copies of what have been recorded; extra copies do not make it
        // fail.
        return WaitFor([&](const std::vector<std::string>& e) { return std::size_t(std::count(e.begin(), e.end(), what)) >= n; },
                       limit);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

} // namespace linktest
