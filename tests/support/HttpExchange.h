#pragma once
// Plain HTTP/1.1 on loopback with nothing in between: one request written as
// given, the answer read to the end (the server closes after answering), and
// the multipart form of a picture upload built by hand.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <cstdint>
#include <map>
#include <string>

namespace qn::test {

// From the given loopback address (servers that count clients by address).
inline std::string Exchange(std::uint16_t port, const std::string& request, const char* from = "127.0.0.1")
{
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.open(asio::ip::tcp::v4());
    socket.bind({asio::ip::make_address(from), 0});
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    boost::system::error_code ec;
    asio::write(socket, asio::buffer(request), ec);
    std::string answer;
    asio::read(socket, asio::dynamic_buffer(answer), ec);
    return answer;
}

// The status code of an answer; 0 when there is none.
inline int StatusOf(const std::string& answer)
{
    return answer.rfind("HTTP/1.", 0) == 0 && answer.size() > 12 ? std::stoi(answer.substr(9, 3)) : 0;
}

inline std::string BodyOf(const std::string& answer)
{
    const size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

inline const char* kTestBoundary = "------------------------qn0123456789";

// Fields in order, then the file part (omitted when fileName is null).
inline std::string MultipartBody(const std::map<std::string, std::string>& fields, const char* fileName,
                                 const std::string& fileBytes)
{
    std::string body;
    for (const auto& [name, value] : fields)
        body += std::string("--") + kTestBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n"
                + value + "\r\n";
    if (fileName)
        body += std::string("--") + kTestBoundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\""
                + fileName + "\"\r\n\r\n" + fileBytes + "\r\n";
    body += std::string("--") + kTestBoundary + "--\r\n";
    return body;
}

// extraHeaders: whole header lines, each ending in CRLF.
inline std::string PostRequest(const std::string& path, const std::string& body, const std::string& host = "127.0.0.1",
                               const std::string& extraHeaders = "")
{
    return "POST " + path + " HTTP/1.1\r\nHost: " + host + "\r\n" + extraHeaders + "Content-Type: multipart/form-data; boundary="
           + kTestBoundary + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace qn::test
