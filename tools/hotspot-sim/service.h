/*
 * service.h - the cloud service's hosts over HTTPS: the service host and
 * the log host. So far they answer their base paths only; the service's
 * endpoints come here.
 */
#ifndef HSIM_SERVICE_H
#define HSIM_SERVICE_H

#include <string>

#include "reply.h"
#include "scenario.h"

namespace hsim {

/* service_reply - the answer of the service or log host (host) to a
 * request for path. */
Reply service_reply(const ServiceConfig &config, const std::string &host, const RequestHead &head,
                    const std::string &path);

} // namespace hsim

#endif /* HSIM_SERVICE_H */
