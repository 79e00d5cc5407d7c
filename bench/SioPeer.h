/*
 * Each peer does a blocking socket.io handshake on a throwaway connection to learn its session id,
 * then upgrades a second connection to a websocket. After Start(), reads and writes run as chained
 * asynchronous operations that hold the peer through shared_from_this, so a peer must be owned by
 * a shared_ptr. Outgoing text is framed and queued, and incoming bytes are cut into frames whose
 * text goes to onText. SioRoom wires two peers together and answers heartbeats, and Quantile
 * summarises the values a benchmark collects.
 */
#pragma once
// socket.io 0.9 peers of the relay benchmarks on loopback: a minimal websocket
// client (plain Boost.Asio, so nothing here depends on the websocket library
// under test) and a room of a desktop and a phone whose phone sends penwork
// requests numbered in their intervals.
#include "bench/PenworkRequest.h"

#include <algorithm>
#include <utility>   // before Asio, whose coroutine header uses std::exchange without it
#include <boost/asio.hpp>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qn::bench {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// read_until can pull bytes past the blank line, so they are handed back in rest rather than lost;
// after the upgrade they are the first websocket bytes.
inline std::string HttpExchange(tcp::socket& socket, const std::string& request, std::string& rest)
{
    asio::write(socket, asio::buffer(request));
    std::string data;
    const size_t n = asio::read_until(socket, asio::dynamic_buffer(data), "\r\n\r\n");
    rest = data.substr(n);
    return data.substr(0, n);
}

class SioPeer : public std::enable_shared_from_this<SioPeer> {
public:
    std::function<void(const std::string&)> onText;

    // Handshakes and opens the websocket (blocking); Start() begins reading.
    SioPeer(asio::io_context& io, unsigned short port) : m_socket(io)
    {
        const tcp::endpoint server(asio::ip::make_address("127.0.0.1"), port);
        std::string rest;
        {
            tcp::socket hs(io);
            hs.connect(server);
            // HTTP/1.0 with Connection: close lets the read below collect the whole body up to end
            // of stream; ec absorbs the end-of-stream error.
            std::string head = HttpExchange(hs, "POST /socket.io/1/ HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", rest);
            boost::system::error_code ec;
            asio::read(hs, asio::dynamic_buffer(rest), ec);
            if (head.find(" 200 ") == std::string::npos)
                throw std::runtime_error("handshake refused");
            // The session id is the body's text before its first colon.
            sid = rest.substr(0, rest.find(':'));
        }
        m_socket.connect(server);
        m_socket.set_option(tcp::no_delay(true));
        const std::string head = HttpExchange(m_socket,
            "GET /socket.io/1/websocket/" + sid + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
            "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n", m_in);
        // Only the status is checked; the handshake key is fixed.
        if (head.find(" 101 ") == std::string::npos)
            throw std::runtime_error("websocket refused");
    }

    void Start()
    {
        // Parse before reading, because frames may already sit in m_in from the upgrade response.
        Parse();
        Read();
    }

    void Send(const std::string& text)
    {
        std::string frame;
        // 0x81 is a final text frame.
        frame += static_cast<char>(0x81);
        const size_t n = text.size();
        // Example: 300 bytes gives 126 and then the bytes 0x01 0x2C in big-endian order.
        if (n < 126) {
            // The 0x80 bit marks the frame masked, which websocket clients must do.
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
        // Starts writing only when the queue was empty; otherwise a write is in flight and its
        // handler continues the chain, so frames never interleave. Pushing onto a deque keeps the
        // front buffer valid meanwhile.
        if (m_out.size() == 1)
            Write();
    }

    bool closed = false;
    std::string sid;

private:
    void Write()
    {
        auto self = shared_from_this();
        // self keeps the peer alive until the handler runs; on error the chain stops and queued
        // frames stay unsent.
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
        // Each completed read appends, parses and re-arms; any error, end of stream included,
        // marks the peer closed and ends the loop.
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
        // Consumes every complete frame in m_in and returns on a partial one, leaving it for the
        // next read.
        for (;;) {
            if (m_in.size() < 2)
                return;
            const auto* b = reinterpret_cast<const unsigned char*>(m_in.data());
            const int opcode = b[0] & 0x0F;
            size_t len = b[1] & 0x7F;
            size_t pos = 2;
            // 126 means a 16-bit length in bytes 2 to 3, and 127 a 64-bit length in bytes 2 to 9,
            // both big-endian.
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
            // Server frames carry no mask, so the payload starts right after the length.
            if (m_in.size() < pos + len)
                return;
            const std::string payload = m_in.substr(pos, len);
            m_in.erase(0, pos + len);
            // Frames with other opcodes are consumed and dropped.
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

inline int SequenceOf(const std::string& frame)
{
    const auto at = frame.find("\"intervals\":[");
    // 13 is the length of the searched key, so atoi reads the first interval, which PenworkRequest
    // sets to the sequence number; for example "intervals":[42,2,... gives 42.
    return at == std::string::npos ? -1 : std::atoi(frame.c_str() + at + 13);
}

// A desktop and a phone in one room, both answering heartbeats. Connects and
// asks to join at construction; `online` turns true once the desktop hears
// the phone has joined. Lives on the io_context's thread.
class SioRoom {
public:
    // Each request the desktop receives, with its sequence number.
    std::function<void(int seq)> onRequest;
    // Set again by every guest_status message, so it can turn false.
    bool online = false;

    // Both peers finish their blocking handshakes here; their asynchronous work runs only once the
    // io_context runs.
    SioRoom(asio::io_context& io, unsigned short port)
        : desktop(std::make_shared<SioPeer>(io, port)), phone(std::make_shared<SioPeer>(io, port))
    {
        desktop->onText = [this](const std::string& text) {
            // "2::" is the heartbeat, echoed back unchanged.
            if (text == "2::")
                desktop->Send("2::");
            else if (text.find("\"guest_status\"") != std::string::npos)
                online = text.find("\"online\":true") != std::string::npos;
            else if (text.find("\"name\":\"msg\"") != std::string::npos && onRequest)
                onRequest(SequenceOf(text));
        };
        phone->onText = [this](const std::string& text) {
            if (text == "2::")
                phone->Send("2::");
        };
        desktop->Start();
        phone->Start();
        // The desktop creates a room under its own session id, and the phone joins that same id.
        desktop->Send("1::/navi");
        desktop->Send(R"(5::/navi:{"name":"create","args":[")" + desktop->sid + "\",null]}");
        phone->Send("1::/navi");
        phone->Send(R"(5::/navi:{"name":"join","args":[")" + desktop->sid + "\"]}");
    }
    // The callbacks capture this, so a copy would leave them pointing at the original room.
    SioRoom(const SioRoom&) = delete;
    SioRoom& operator=(const SioRoom&) = delete;

    void SendRequest(int seq) { phone->Send(PenworkRequest(seq)); }
    bool Lost() const { return desktop->closed || phone->closed; }
    // From 0 to 2.
    int LostPeers() const { return int(desktop->closed) + int(phone->closed); }

    std::shared_ptr<SioPeer> desktop, phone;
};

// The p-th quantile (0..1) of the values, which it sorts; 0 for none.
inline double Quantile(std::vector<double>& values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Index is floor(size × p), clamped to the last; with 10 values p = 0.5 picks index 5 and p =
    // 1 picks index 9.
    return values[std::min(values.size() - 1, static_cast<size_t>(double(values.size()) * p))];
}

} // namespace qn::bench
