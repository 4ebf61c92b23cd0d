// The records the service requests read, and the anonymous identity's key.
#include "connect/service/service.h"

#include "base/settings.h"
#include "connect/crypto/crypto.h"
#include "connect/http/http.h"
#include "platform/system/system.h"

#include <string.h>

void service_cleanup(struct fv_service *service)
{
    http_page_free(service->page);
    http_close(service->http);
    fv_free(service->signature);
    fv_free(service->ssid);
    fv_free(service->bssid);
    memset(service, 0, sizeof(*service));
}

void device_cleanup(struct fv_device *device)
{
    fv_free(device->device_uuid);
    fv_clear_free(device->device_key, FV_KEY_SIZE);
    elements_free(device->elements);
    elements_free(device->properties);
    memset(device, 0, sizeof(*device));
}

int service_anonymous_key(uint8_t out[FV_KEY_SIZE])
{
    const char *text = settings()->anonymous_key;
    size_t len = 0;
    // The setting was checked when it was read: only memory can fail here.
    uint8_t *key = b64_decode(text, strlen(text), &len);
    if (!key || len != FV_KEY_SIZE) {
        if (key)
            fv_clear_free(key, len);
        return -1;
    }
    memcpy(out, key, FV_KEY_SIZE);
    fv_clear_free(key, len);
    return 0;
}
