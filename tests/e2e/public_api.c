/*
 * public_api.c - a host written in C: it includes the public header alone
 * (beside the test hosts' c_host.h), links the shared library alone, and
 * calls every export once, checking what each gives. public_api_c WORLD:
 * WORLD is a folder for the registry and the temp root (made if missing).
 * Exit status 0 when all held.
 */
#define _POSIX_C_SOURCE 200809L

#include "dezedarur.h"

#include "c_host.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The log handler: counts the lines that began a login. */
static int begin_lines;
static void count_line(void *ctx, const char *line)
{
    if (strncmp(line, "INFO: Begin login", 17) == 0)
        (*(int *)ctx)++;
}

/* 32 bytes 00 01 ... 1f */
static const char key[] = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

int main(int argc, char **argv)
{
    static const uint8_t device_type[16] = {1, 0, 0, 0, 2};
    static const uint8_t name_space[16] = {0x6b, 0xa7, 0xb8, 0x10};
    static const char16_t wide[] = u"wide\u00e9";
    static const char config[] = "<log><id>1</id><status>1</status></log>";
    static const uint8_t item[3] = {1, 2, 3};
    /* A login cache with one template and no network group: nothing to ask
     * the directory. */
    static const char cache[] = "<net-footprint><network ssid=\"436166\"><template>"
                                "before=/login</template></network></net-footprint>";
    fv_session *s;
    char *text, *url;
    uint8_t *data;
    int length, r;

    if (argc != 2) {
        fprintf(stderr, "usage: public_api_c WORLD\n");
        return 2;
    }
    c_host_world(argv[1]);
    /* The log host is the service host's neighbour; both stand on a port
     * of this machine where nothing listens. */
    setenv("FV_SERVICE_URL", "https://service.fv.test:1/", 1);
    setenv("FV_RESOLVE", "logs.fv.test:1:127.0.0.1,service.fv.test:1:127.0.0.1", 1);
    /* Plain HTTP (the alive checks) goes through a proxy where nothing
     * listens: no request leaves this machine. */
    setenv("http_proxy", "http://127.0.0.1:1/", 1);

    /* The small exports and the identity material. */
    CHECK(FVDebugLevel() == 1);
    CHECK(Internal() == 0);
    CHECK(StrLen("") == 0 && StrLen("four") == 4);
    Free(NULL);
    text = DEZedarurKeygen();
    CHECK(text && strlen(text) == 45 && text[44] == '\n');
    Free(text);
    text = fv_uuid_gen();
    CHECK(text && strlen(text) == 36 && text[14] == '4');
    Free(text);
    text = DEZedarurUUIDGen(name_space, (const uint8_t *)"x", 1);
    CHECK(text && strlen(text) == 36 && text[8] == '-');
    Free(text);
    CHECK(DEZedarurUUIDGen(NULL, NULL, 0) == NULL);

    /* The log. */
    CHECK(eprintf("public_api.c %d\n", 1) == 0);
    CHECK(DEZedarurLogLF(wide) == 0);
    CHECK(DEZedarurUpdateConfig(NULL, config, (int)strlen(config)) == 0);
    CHECK(DEZedarurCoreLogClear(NULL) == 0);

    /* A session through every setter and switch. */
    CHECK(DEZedarurInit("", "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0", key, device_type, NULL, 0) ==
          NULL);
    s = DEZedarurInit("C host", "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0", key, device_type, config,
                      (int)strlen(config));
    CHECK(s != NULL);
    if (!s)
        return 1;
    CHECK(DEZedarurSetLocale(s, "en_GB") == 0);
    CHECK(DEZedarurSetLocale(s, "far-too-long-locale") == -1);
    CHECK(DEZedarurSetDevicename(s, "bench") == 0);
    CHECK(DEZedarurSetModel(s, "C99") == 0);
    CHECK(DEZedarurSetRegistrationElement(s, "carrier", "A&B") == 0);
    CHECK(DEZedarurSetRegistration(s, REG_UNREGISTERED) == 0);
    CHECK(DEZedarurSetRegistration(s, REG_OK) == 0);
    CHECK(DEZedarurUpdateKey(s, key) == 0);
    CHECK(DEZedarurUpdateKey(s, "AAEC") == -1);
    CHECK(DEZedarurSetCredential(s, "user", "secret", 1) == 0);
    DEZedarurCBStatus(s, 7);
    /* The local store. */
    CHECK(DEZedarurUpdateLoginCache(s, cache, (int)strlen(cache)) == 0);
    CHECK(DEZedarurUpdateLoginCache(s, "<other/>", 8) == -1);
    CHECK(DEZedarurUpdateLoginCache(s, cache, -1) == -1);
    CHECK(DEZedarurClearLocalTemplates() == 0);
    CHECK(DEZedarurCanLogOut(s) == 0);
    /* A login where the alive check reaches nothing: no verdict; the
     * handler saw the login begin, and no longer sees lines once removed. */
    DEZedarurSetLogHandler(count_line, &begin_lines);
    CHECK(DEZedarurLogin(s, (const uint8_t *)"CafeNet", 7, "0011223344ff") == DEZ_LOGIN_NOT_DONE);
    CHECK(begin_lines == 1);
    DEZedarurSetLogHandler(NULL, NULL);
    CHECK(DEZedarurLogin(s, NULL, 0, NULL) == DEZ_LOGIN_NOT_DONE);
    CHECK(begin_lines == 1);
    CHECK(DEZedarurLogout(s) == -1);
    CHECK(DEZedarurHotspotMessage(s) == NULL);
    CHECK(DEZedarurHotspotMessage(NULL) == NULL);
    /* The core log is on and holds lines; nothing takes them. */
    CHECK(DEZedarurCoreLogUpload(s) == -1);

    /* The service requests: nothing answers, and each says so its way. */
    text = url = (char *)"untouched";
    CHECK(DEZedarurRegister(s, &text) == 255 && text == NULL);
    text = url = (char *)"untouched";
    CHECK(DEZedarurRegisterUrl(s, &text, &url) == 255 && text == NULL && url == NULL);
    CHECK(DEZedarurRegister(NULL, NULL) == 255);
    CHECK(DEZedarurNotifications(s) == -1);
    CHECK(DEZedarurMessage(s) == NULL);
    CHECK(DEZedarurUrlMessage(s) == NULL);
    length = 7;
    data = DEZedarurGetData(s, "item", &length);
    CHECK(data == NULL && length == 0);
    Free(data);
    text = (char *)"untouched";
    r = DEZedarurPutData(s, "item", item, (int)sizeof(item), &text);
    CHECK(r != 0 && r != -1 && text == NULL); /* the transport's number */
    CHECK(DEZedarurPutData(s, "item", item, -1, &text) == -1 && text == NULL);
    /* Credentials to upload, but the anonymous identity uploads nothing;
     * nor does the device's without the user's leave. */
    CHECK(DEZedarurSetRegistration(s, REG_UNREGISTERED) == 0);
    CHECK(DEZedarurPostLogin(s) == 0);
    CHECK(DEZedarurSetRegistration(s, REG_OK) == 0);
    CHECK(DEZedarurSetCredential(s, "user", "secret", 0) == 0);
    CHECK(DEZedarurPostLogin(s) == 0);
    DEZedarurDeinit(s);
    DEZedarurDeinit(NULL);

    if (failed)
        fprintf(stderr, "public_api_c: %d check(s) failed\n", failed);
    else
        printf("public_api_c: every export answered as its header says\n");
    return failed ? 1 : 0;
}
