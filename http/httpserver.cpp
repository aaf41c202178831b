#include "httpserver.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "basicauth.h"
#include "microhttpdlibrary.h"

namespace {

// A numeric address and port as a socket address; none for anything else.
bool socketAddress(const std::string& host, std::uint16_t port, sockaddr_storage& address,
                   socklen_t& length) {
    address = {};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof(sockaddr_in);
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

std::string where(const HttpSettings& settings) {
    const bool v6 = settings.host.find(':') != std::string::npos;
    return (v6 ? "[" + settings.host + "]" : settings.host) + ":" + std::to_string(settings.port);
}

// What a stream has written and not yet handed to the connection.
struct StreamState {
    std::function<bool(std::string&, std::stop_token)> stream;
    std::stop_token stop;
    std::string pending;
    std::size_t offset = 0;
};

ssize_t readStream(void* cls, std::uint64_t, char* buffer, std::size_t max) {
    auto* state = static_cast<StreamState*>(cls);
    while (state->offset == state->pending.size()) {
        state->pending.clear();
        state->offset = 0;
        // Returning no bytes would have the connection's thread ask again at once.
        if (state->stop.stop_requested() || !state->stream(state->pending, state->stop))
            return MHD_CONTENT_READER_END_OF_STREAM;
    }
    const std::size_t n = std::min(max, state->pending.size() - state->offset);
    std::memcpy(buffer, state->pending.data() + state->offset, n);
    state->offset += n;
    return static_cast<ssize_t>(n);
}

void freeStream(void* cls) { delete static_cast<StreamState*>(cls); }

}  // namespace

HttpResponse HttpResponse::text(int status, std::string body) {
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

struct HttpServer::Daemon {
    HttpSettings settings;
    Handler handler;
    std::stop_source stopping;
    const MicrohttpdLibrary* lib = nullptr;
    MHD_Daemon* mhd = nullptr;
    int listening = -1;

    ~Daemon() {
        stopping.request_stop();
        if (mhd) {
            // Quiesced, the listening socket stays ours to close.
            lib->quiesceDaemon(mhd);
            lib->stopDaemon(mhd);
        }
        if (listening >= 0) ::close(listening);
    }

    static MHD_Result answer(void* cls, MHD_Connection* connection, const char* url,
                             const char* method, const char*, const char*, std::size_t* uploadSize,
                             void** state) {
        auto* daemon = static_cast<Daemon*>(cls);
        // The first call is for the headers alone; what a body brings is read and left.
        if (*state == nullptr) {
            *state = daemon;
            return MHD_YES;
        }
        if (*uploadSize != 0) {
            *uploadSize = 0;
            return MHD_YES;
        }
        if (daemon->settings.authorizes) {
            const char* header = daemon->lib->lookupConnectionValue(connection, MHD_HEADER_KIND,
                                                                    MHD_HTTP_HEADER_AUTHORIZATION);
            const auto given = header ? basicCredentials(header) : std::nullopt;
            if (!given || !daemon->settings.authorizes(given->first, given->second)) {
                HttpResponse refused =
                    HttpResponse::text(401, "A user name and password are needed.\n");
                refused.headers.emplace_back(MHD_HTTP_HEADER_WWW_AUTHENTICATE,
                                             "Basic realm=\"rotavue\", charset=\"UTF-8\"");
                return daemon->queue(connection, std::move(refused));
            }
        }
        HttpRequest request{method, url};
        if (const std::size_t query = request.path.find('?'); query != std::string::npos)
            request.path.resize(query);
        return daemon->queue(connection, route(request, *daemon));
    }

    static HttpResponse route(const HttpRequest& request, Daemon& daemon) {
        if (request.method != MHD_HTTP_METHOD_GET && request.method != MHD_HTTP_METHOD_HEAD) {
            HttpResponse refused = HttpResponse::text(405, "Only GET and HEAD are served here.\n");
            refused.headers.emplace_back(MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
            return refused;
        }
        return daemon.handler(request);
    }

    MHD_Result queue(MHD_Connection* connection, HttpResponse response) {
        MHD_Response* out = nullptr;
        if (response.stream) {
            auto* state = new StreamState{std::move(response.stream), stopping.get_token(), {}, 0};
            out = lib->createResponseFromCallback(MHD_SIZE_UNKNOWN, 64 * 1024, readStream, state,
                                                  freeStream);
            if (!out) delete state;
        } else {
            out = lib->createResponseFromBuffer(response.body.size(), response.body.data(),
                                                MHD_RESPMEM_MUST_COPY);
        }
        if (!out) return MHD_NO;
        lib->addResponseHeader(out, MHD_HTTP_HEADER_CONTENT_TYPE, response.contentType.c_str());
        for (const auto& [name, value] : response.headers)
            lib->addResponseHeader(out, name.c_str(), value.c_str());
        const MHD_Result queued =
            lib->queueResponse(connection, static_cast<unsigned>(response.status), out);
        lib->destroyResponse(out);
        return queued;
    }
};

std::pair<std::unique_ptr<HttpServer>, std::optional<HttpFailure>> HttpServer::start(
    const HttpSettings& settings, Handler handler) {
    const auto failed = [](HttpFailure::Kind kind, std::string description) {
        return std::pair{std::unique_ptr<HttpServer>(),
                         std::optional{HttpFailure{kind, std::move(description)}}};
    };
    sockaddr_storage address{};
    socklen_t length = 0;
    if (!socketAddress(settings.host, settings.port, address, length))
        return failed(HttpFailure::Kind::BadAddress,
                      settings.host + ": give a numeric address, such as 127.0.0.1 or ::1");
    std::string why;
    const MicrohttpdLibrary* lib = microhttpdLibrary(why);
    if (!lib) return failed(HttpFailure::Kind::NoLibrary, "cannot serve: " + why);
    std::unique_ptr<HttpServer> server(new HttpServer);
    server->m_daemon = std::make_unique<Daemon>();
    Daemon& daemon = *server->m_daemon;
    daemon.lib = lib;
    daemon.settings = settings;
    daemon.handler = std::move(handler);
    // Our own socket, so that a refusal to listen says why (the port taken, say).
    daemon.listening = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    if (daemon.listening < 0 ||
        ::setsockopt(daemon.listening, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        (address.ss_family == AF_INET6 &&
         ::setsockopt(daemon.listening, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes) != 0) ||
        ::bind(daemon.listening, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(daemon.listening, 16) != 0) {
        return failed(HttpFailure::Kind::CannotListen,
                      "cannot listen on " + where(settings) + ": " + std::strerror(errno));
    }
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(daemon.listening, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    server->m_port =
        ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                          : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);

    const bool tls = !settings.certificatePem.empty();
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION |
                     MHD_USE_POLL | MHD_USE_ITC;
    if (address.ss_family == AF_INET6) flags |= MHD_USE_IPv6;
    if (tls) flags |= MHD_USE_TLS;
    if (tls) {
        daemon.mhd = daemon.lib->startDaemon(
            flags, 0, nullptr, nullptr, &Daemon::answer, &daemon, MHD_OPTION_LISTEN_SOCKET,
            daemon.listening, MHD_OPTION_CONNECTION_LIMIT, settings.connectionLimit,
            MHD_OPTION_HTTPS_MEM_KEY, settings.keyPem.c_str(), MHD_OPTION_HTTPS_MEM_CERT,
            settings.certificatePem.c_str(), MHD_OPTION_END);
    } else {
        daemon.mhd = daemon.lib->startDaemon(flags, 0, nullptr, nullptr, &Daemon::answer, &daemon,
                                             MHD_OPTION_LISTEN_SOCKET, daemon.listening,
                                             MHD_OPTION_CONNECTION_LIMIT, settings.connectionLimit,
                                             MHD_OPTION_END);
    }
    if (!daemon.mhd) {
        return failed(tls ? HttpFailure::Kind::Tls : HttpFailure::Kind::CannotListen,
                      tls ? "cannot serve HTTPS on " + where(settings) +
                                ": the certificate or its key was refused"
                          : "cannot serve on " + where(settings));
    }
    return {std::move(server), std::nullopt};
}

HttpServer::~HttpServer() = default;
