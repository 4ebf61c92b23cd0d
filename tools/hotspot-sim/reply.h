/*
 * reply.h - an answer of the simulated world, before it goes on the wire.
 */
#ifndef HSIM_REPLY_H
#define HSIM_REPLY_H

#include <optional>
#include <string>

#include "wire.h"

namespace hsim {

/* How an answer goes on the wire: through the HTTP server as usual, or
 * written by hand as a hostile server does (the raw bytes first). */
enum class Wire {
    normal,
    endless,   /* raw, then body over and over until the client goes */
    stall,     /* raw, then nothing more: the connection is held */
    hang_up,   /* raw, then the connection is closed */
};

struct Reply {
    int status = 200;
    std::string content_type = "text/html";
    std::string body;
    HeaderList headers;    /* beside Content-Type and Content-Length */
    bool stall = false;    /* hold the request and never answer */
    std::string answer;    /* for the record: what this was, in a few words */
    std::optional<bool> signed_on; /* the answer changes the signed-on state */
    bool chunked = false;  /* sent with Transfer-Encoding: chunked */
    Wire wire = Wire::normal;
    std::string raw;       /* the bytes written first when wire is not normal */
};

inline Reply not_found(const std::string &what)
{
    Reply r;
    r.status = 404;
    r.content_type = "text/plain";
    r.body = "hotspot-sim: " + what + "\n";
    r.answer = what;
    return r;
}

} // namespace hsim

#endif /* HSIM_REPLY_H */
