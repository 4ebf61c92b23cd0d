// The logout information: the service knows how to log out of the hotspot
// that the last login found.
#include "connect/service/service.h"

#include "connect/http/http.h"
#include "connect/log/log.h"
#include "connect/xml/xml.h"
#include "platform/system/system.h"

char *http_get_logout_info(const struct fv_service *service)
{
    char url[SERVICE_URL_LONG];

    if (!service->http || !service->page)
        return nullptr;
    if (service_url_logoff_info(service, url, sizeof(url)) != 0)
        return nullptr;
    if (http_get(service->http, url, service->page, 0, 0, 0, nullptr) != 0) {
        eprintf("http_get_logout_info: fetch failed\n");
        return nullptr;
    }
    const char *body = service->page->data;
    char *logout_url = xml_extract_value(body, body + service->page->length, "url");
    // An empty URL is no way to log out: kept, it would pass for one.
    if (logout_url && !*logout_url) {
        fv_free(logout_url);
        logout_url = nullptr;
    }
    return logout_url;
}
