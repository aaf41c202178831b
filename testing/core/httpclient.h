#pragma once

// A plain HTTP/1.1 client on a loopback socket, to read the server as any
// client would: the status line, the headers, the body, or a stream's parts
// one by one. A chunked body (a stream's) is read out of its chunks, which
// need not fall on the parts' bounds: a large picture spans several.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace httptest {

struct Reply {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

class Connection {
public:
    Connection(std::uint16_t port, const std::string& request) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            ::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL);
    }
    ~Connection() { ::close(m_fd); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The status line and the headers; none if they do not come within `wait`.
    std::optional<Reply> head(std::chrono::milliseconds wait = std::chrono::seconds(5)) {
        if (!readUntil("\r\n\r\n", wait)) return std::nullopt;
        const std::size_t end = m_buffer.find("\r\n\r\n");
        const std::string head = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 4);
        Reply reply;
        std::size_t line = head.find("\r\n");
        const std::string status = head.substr(0, line);
        if (status.size() > 12) reply.status = std::stoi(status.substr(9, 3));
        while (line != std::string::npos) {
            const std::size_t next = head.find("\r\n", line + 2);
            const std::string header = head.substr(line + 2, next - line - 2);
            const std::size_t colon = header.find(':');
            if (colon != std::string::npos) {
                std::string name = header.substr(0, colon);
                for (char& c : name)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                reply.headers[name] = header.substr(header.find_first_not_of(' ', colon + 1));
            }
            line = next;
        }
        if (reply.headers["transfer-encoding"] == "chunked") {
            m_chunked = true;
            m_raw = std::exchange(m_buffer, {});
            unchunk();
        }
        return reply;
    }
    // The rest, until the server closes.
    std::string rest(std::chrono::milliseconds wait = std::chrono::seconds(5)) {
        while (fill(wait)) {
        }
        return std::exchange(m_buffer, {});
    }
    // A stream's next part's body; none if none comes within `wait`.
    std::optional<std::string> part(const std::string& boundary,
                                    std::chrono::milliseconds wait = std::chrono::seconds(5)) {
        std::optional<Part> next = partWithHead(boundary, wait);
        if (!next) return std::nullopt;
        return std::move(next->body);
    }
    // The same with the part's own header lines, as they came.
    struct Part {
        std::string head;
        std::string body;
    };
    std::optional<Part> partWithHead(const std::string& boundary,
                                     std::chrono::milliseconds wait = std::chrono::seconds(5)) {
        const std::string start = "--" + boundary + "\r\n";
        if (!readUntil("\r\n\r\n", wait)) return std::nullopt;
        const std::size_t headEnd = m_buffer.find("\r\n\r\n");
        std::string head = m_buffer.substr(0, headEnd);
        if (head.find(start.substr(0, start.size() - 2)) == std::string::npos) return std::nullopt;
        const std::size_t length = head.find("Content-Length: ");
        if (length == std::string::npos) return std::nullopt;
        const std::size_t size = std::stoul(head.substr(length + 16));
        const std::size_t bodyStart = headEnd + 4;
        while (m_buffer.size() < bodyStart + size + 2) {
            if (!fill(wait)) return std::nullopt;
        }
        Part part{std::move(head), m_buffer.substr(bodyStart, size)};
        m_buffer.erase(0, bodyStart + size + 2);
        return part;
    }

private:
    bool readUntil(const std::string& marker, std::chrono::milliseconds wait) {
        while (m_buffer.find(marker) == std::string::npos) {
            if (!fill(wait)) return false;
        }
        return true;
    }
    bool fill(std::chrono::milliseconds wait) {
        pollfd ready{m_fd, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return false;
        char chunk[16384];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        (m_chunked ? m_raw : m_buffer).append(chunk, static_cast<std::size_t>(n));
        if (m_chunked) unchunk();
        return true;
    }
    // Moves what has come of the chunks' data from m_raw to m_buffer.
    void unchunk() {
        while (!m_ended) {
            if (m_chunkLeft == 0) {
                const std::size_t end = m_raw.find("\r\n", m_afterChunk ? 2 : 0);
                if (end == std::string::npos) return;
                const std::size_t from = m_afterChunk ? 2 : 0;
                m_chunkLeft = std::stoul(m_raw.substr(from, end - from), nullptr, 16);
                m_raw.erase(0, end + 2);
                m_afterChunk = false;
                m_ended = m_chunkLeft == 0;  // the last chunk
                continue;
            }
            const std::size_t n = std::min(m_chunkLeft, m_raw.size());
            if (n == 0) return;
            m_buffer.append(m_raw, 0, n);
            m_raw.erase(0, n);
            m_chunkLeft -= n;
            m_afterChunk = m_chunkLeft == 0;  // its CRLF still to come
        }
    }

    int m_fd = -1;
    std::string m_buffer;
    bool m_chunked = false;
    std::string m_raw;  // as it came, chunk sizes and all
    std::size_t m_chunkLeft = 0;
    bool m_afterChunk = false;
    bool m_ended = false;
};

inline std::string get(const std::string& path, const std::string& extra = {}) {
    return "GET " + path + " HTTP/1.1\r\nHost: box\r\nConnection: close\r\n" + extra + "\r\n";
}

// A whole reply to one request.
inline Reply fetch(std::uint16_t port, const std::string& request) {
    Connection connection(port, request);
    Reply reply = connection.head().value_or(Reply{});
    reply.body = connection.rest();
    return reply;
}

}  // namespace httptest
