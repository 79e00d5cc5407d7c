#pragma once
// A TLS terminator for tests: accepts TLS on a loopback port with a given
// certificate and passes the decrypted bytes both ways to a plain backend
// port, as nginx does in front of the relay. It counts what it saw, so a test
// can tell that a refused client sent nothing readable. MakeCertificate makes
// self-signed certificates with the openssl tool.
#include "support/LoopbackListen.h"
#include "support/RunTool.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <QFile>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace qn::test {

class TlsFront {
public:
    // Writes <dir>/<name>.pem and <dir>/<name>.key: a self-signed certificate
    // with the given subjectAltName ("IP:127.0.0.1,DNS:localhost").
    static bool MakeCertificate(const std::string& dir, const std::string& name, const std::string& altNames)
    {
        const QString base = QString::fromStdString(dir + "/" + name);
        RunTool("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                            "-days", "2", "-subj", "/CN=" + QString::fromStdString(name), "-addext",
                            "subjectAltName=" + QString::fromStdString(altNames), "-keyout", base + ".key", "-out",
                            base + ".pem"});
        return QFile::exists(base + ".pem") && QFile::exists(base + ".key");
    }

    // Serves with <certBase>.pem / <certBase>.key, forwarding to 127.0.0.1:backendPort.
    // With laterCertBase, every connection after the first shows that certificate.
    TlsFront(const std::string& certBase, int backendPort, const std::string& laterCertBase = {})
        : backendPort_(backendPort), context_(boost::asio::ssl::context::tls_server),
          laterContext_(boost::asio::ssl::context::tls_server), acceptor_(io_)
    {
        const std::string later = laterCertBase.empty() ? certBase : laterCertBase;
        context_.use_certificate_chain_file(certBase + ".pem");
        context_.use_private_key_file(certBase + ".key", boost::asio::ssl::context::pem);
        laterContext_.use_certificate_chain_file(later + ".pem");
        laterContext_.use_private_key_file(later + ".key", boost::asio::ssl::context::pem);
        port_ = LoopbackListen(acceptor_);
        Accept();
        thread_ = std::thread([this] { io_.run(); });
    }

    ~TlsFront()
    {
        io_.stop();
        thread_.join();
    }

    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;

    int Port() const { return port_; }
    std::string Url(const std::string& host = "127.0.0.1") const { return "https://" + host + ":" + std::to_string(port_); }

    int Accepted() const { return accepted_; }
    int Handshakes() const { return handshakes_; }
    int FailedHandshakes() const { return failedHandshakes_; }
    // Decrypted bytes received from clients (all connections).
    long long BytesFromClients() const { return bytesFromClients_; }

private:
    using tcp = boost::asio::ip::tcp;
    using error_code = boost::system::error_code;

    struct Link {
        boost::asio::ssl::stream<tcp::socket> client;
        tcp::socket backend;
        std::array<char, 16384> up{}, down{};
        Link(boost::asio::io_context& io, boost::asio::ssl::context& context) : client(io, context), backend(io) {}
        void Close()
        {
            error_code ignored;
            client.lowest_layer().close(ignored);
            backend.close(ignored);
        }
    };

    void Accept()
    {
        auto link = std::make_shared<Link>(io_, accepted_ == 0 ? context_ : laterContext_);
        acceptor_.async_accept(link->client.lowest_layer(), [this, link](const error_code& ec) {
            if (ec)
                return;
            ++accepted_;
            link->client.async_handshake(boost::asio::ssl::stream_base::server, [this, link](const error_code& e) {
                if (e) {
                    ++failedHandshakes_;
                    link->Close();
                    return;
                }
                ++handshakes_;
                const tcp::endpoint backend(boost::asio::ip::make_address("127.0.0.1"), std::uint16_t(backendPort_));
                link->backend.async_connect(backend, [this, link](const error_code& c) {
                    if (c) {
                        link->Close();
                        return;
                    }
                    Pump(link, link->client, link->backend, link->up, true);
                    Pump(link, link->backend, link->client, link->down, false);
                });
            });
            Accept();
        });
    }

    // Copies what `from` reads into `to` until either side ends; then both close.
    template <class From, class To>
    void Pump(const std::shared_ptr<Link>& link, From& from, To& to, std::array<char, 16384>& buffer, bool fromClient)
    {
        from.async_read_some(boost::asio::buffer(buffer), [this, link, &from, &to, &buffer, fromClient](
                                                              const error_code& ec, std::size_t n) {
            if (fromClient)
                bytesFromClients_ += static_cast<long long>(n);
            if (ec) {
                link->Close();
                return;
            }
            boost::asio::async_write(to, boost::asio::buffer(buffer, n),
                                     [this, link, &from, &to, &buffer, fromClient](const error_code& e, std::size_t) {
                                         if (e)
                                             link->Close();
                                         else
                                             Pump(link, from, to, buffer, fromClient);
                                     });
        });
    }

    int backendPort_;
    // Before io_: the connections its handlers hold end before the context.
    boost::asio::ssl::context context_, laterContext_;
    boost::asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<int> accepted_{0}, handshakes_{0}, failedHandshakes_{0};
    std::atomic<long long> bytesFromClients_{0};
};

} // namespace qn::test
