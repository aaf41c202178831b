#pragma once

// The one embedded HTTP server: libmicrohttpd on threads of its own, one per
// connection, so that a stream's reader may wait for its next frame without
// holding up any other client, and nothing here ever runs on, or waits for,
// the main thread. Plain C++: the handler is given each request and answers
// it whole, or with a stream it writes as it goes.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct HttpRequest {
    std::string method;
    std::string path;  // without the query
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    // The whole body, or, with `stream`, none: then `stream` is called on the
    // connection's thread for the next bytes, and says false at the end. It
    // may wait for them, but must end its wait once `stop` is requested:
    // the server's end waits for every stream.
    std::string body;
    std::function<bool(std::string& next, std::stop_token stop)> stream;

    static HttpResponse text(int status, std::string body);
};

struct HttpSettings {
    std::string host = "127.0.0.1";  // a numeric address: 127.0.0.1, ::1, 0.0.0.0, ::
    std::uint16_t port = 8090;       // 0: any free one (tests)
    // HTTP Basic: whether a user and password may watch; every request must
    // name one it takes. Empty: no login.
    std::function<bool(std::string_view user, std::string_view password)> authorizes;
    // PEM text of a certificate and its key: HTTPS instead of HTTP.
    std::string certificatePem;
    std::string keyPem;
    unsigned connectionLimit = 32;
};

struct HttpFailure {
    enum class Kind { BadAddress, CannotListen, Tls, NoLibrary };
    Kind kind;
    std::string description;
};

class HttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    // Listening, or why not (the address taken, say).
    static std::pair<std::unique_ptr<HttpServer>, std::optional<HttpFailure>> start(
        const HttpSettings& settings, Handler handler);
    // Stops listening and waits for every connection's thread; a stream
    // must return within a moment of being asked for more.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::uint16_t port() const { return m_port; }

    struct Daemon;  // libmicrohttpd's side

private:
    HttpServer() = default;

    std::unique_ptr<Daemon> m_daemon;
    std::uint16_t m_port = 0;
};
