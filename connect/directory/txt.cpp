// TXT retrieval with c-ares: one channel per query, driven by a select
// loop on the caller's thread; the answer message is parsed here, not by
// c-ares, so that exactly one or two TXT records of class IN count.
#include "connect/directory/directory.h"

#include "base/settings.h"
#include "connect/log/log.h"
#include "platform/system/system.h"

#include <ares.h>
#include <string.h>
#include <sys/select.h>

static unsigned read_u16(const uint8_t *p)
{
    return static_cast<unsigned>(p[0]) << 8 | p[1];
}

// skip_name - the length of the (possibly compressed) name at pos, which
// must begin inside the message; -1 when it cannot be expanded.
static long skip_name(const uint8_t *msg, size_t msg_len, size_t pos)
{
    char *expanded = nullptr;
    long enclen = 0;
    if (pos >= msg_len ||
        ares_expand_name(msg + pos, msg, static_cast<int>(msg_len), &expanded, &enclen) !=
            ARES_SUCCESS)
        return -1;
    ares_free_string(expanded);
    return enclen;
}

int read_txt_record(const uint8_t *msg, size_t msg_len, size_t pos, unsigned expected_type,
                    char **text, size_t *next)
{
    long name_len = skip_name(msg, msg_len, pos);
    unsigned type, rclass, data_len, str_len;
    char *out;

    *text = nullptr;
    if (name_len < 0)
        return -1;
    pos += static_cast<size_t>(name_len);
    // Type, class, time to live and data length, then the data itself.
    if (pos > msg_len || msg_len - pos < 10)
        return -1;
    type = read_u16(msg + pos);
    rclass = read_u16(msg + pos + 2);
    data_len = read_u16(msg + pos + 8);
    pos += 10;
    if (msg_len - pos < data_len)
        return -1;
    if (rclass != DNS_CLASS_IN) {
        eprintf("Bad class.\n");
        return -1;
    }
    if (type != expected_type) {
        eprintf("Bad type.\n");
        return -1;
    }
    if (data_len == 0) {
        eprintf("No RRs.\n");
        return -1;
    }
    // The first character-string only; a zero byte in it ends the text.
    str_len = msg[pos];
    if (1 + str_len > data_len)
        return -1;
    out = fv_strndup(reinterpret_cast<const char *>(msg + pos + 1), str_len);
    if (!out)
        return -1;
    *text = out;
    *next = pos + data_len;
    return 0;
}

void txt_answer_handler(void *arg, int status, int timeouts, unsigned char *abuf, int alen)
{
    char **slot = static_cast<char **>(arg);
    char *first = nullptr, *second = nullptr, *joined = nullptr;
    size_t len, pos = 12, next = 0, first_len, second_len;
    unsigned questions, answers;

    (void)timeouts;
    // A failure status may still come with a message (a name error, say):
    // that is read like any other.
    (void)status;
    if (!abuf || alen < 12)
        return;
    len = static_cast<size_t>(alen);
    questions = read_u16(abuf + 4);
    answers = read_u16(abuf + 6);

    for (unsigned i = 0; i < questions; i++) {
        long name_len = skip_name(abuf, len, pos);
        if (name_len < 0)
            return;
        pos += static_cast<size_t>(name_len) + 4;
        if (pos > len)
            return;
    }
    if (answers != 1 && answers != 2)
        return;

    if (read_txt_record(abuf, len, pos, DNS_TYPE_TXT, &first, &next) != 0)
        return;
    if (answers == 2) {
        if (read_txt_record(abuf, len, next, DNS_TYPE_TXT, &second, &next) != 0) {
            fv_free(first);
            return;
        }
        // The longer text comes first; of two the same length, the second.
        first_len = strlen(first);
        second_len = strlen(second);
        joined = static_cast<char *>(fv_malloc(first_len + second_len + 1));
        if (joined) {
            const char *a = first_len > second_len ? first : second;
            const char *b = first_len > second_len ? second : first;
            size_t a_len = first_len > second_len ? first_len : second_len;
            size_t b_len = first_len > second_len ? second_len : first_len;
            memcpy(joined, a, a_len);
            memcpy(joined + a_len, b, b_len + 1);
        }
        fv_free(first);
        fv_free(second);
        first = joined;
        if (!first)
            return;
    }
    // The handler runs once per query; anything already there is dropped.
    fv_free(*slot);
    *slot = first;
}

// fds_fit - whether every socket of the channel has a number that an
// fd_set holds; ares_fds would write past the set for one that it does not.
static int fds_fit(ares_channel channel)
{
    ares_socket_t socks[ARES_GETSOCK_MAXNUM];
    int bits = ares_getsock(channel, socks, ARES_GETSOCK_MAXNUM);
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; i++)
        if ((ARES_GETSOCK_READABLE(bits, i) || ARES_GETSOCK_WRITABLE(bits, i)) &&
            socks[i] >= FD_SETSIZE)
            return 0;
    return 1;
}

// One query: the text the handler stores and the resolver's status.
struct txt_query {
    char *text;
    int status;
};

static void query_done(void *arg, int status, int timeouts, unsigned char *abuf, int alen)
{
    struct txt_query *q = static_cast<txt_query *>(arg);
    // The first status is the query's; the destruction of the channel
    // reports a pending query again.
    if (q->status < 0)
        q->status = status;
    txt_answer_handler(&q->text, status, timeouts, abuf, alen);
}

char *dns_txt_query(const char *name, int *outcome)
{
    ares_channel channel = nullptr;
    struct ares_options options;
    const char *servers = settings()->dns_servers;
    struct txt_query q = {nullptr, -1};
    char *&slot = q.text;
    int status;

    if (outcome)
        *outcome = DIR_OUTCOME_FAILED;
    memset(&options, 0, sizeof(options));
    // A truncated answer is taken as it came, never asked again over TCP.
    options.flags = ARES_FLAG_IGNTC;
    // One second unless set otherwise; the resolver doubles it for each
    // round of its tries.
    options.timeout = static_cast<int>(settings()->dns_timeout_ms);
    if ((status = ares_init_options(&channel, &options, ARES_OPT_FLAGS | ARES_OPT_TIMEOUTMS)) !=
        ARES_SUCCESS) {
        eprintf("DNS resolver not started: %s\n", ares_strerror(status));
        return nullptr;
    }
    if (*servers && (status = ares_set_servers_ports_csv(channel, servers)) != ARES_SUCCESS) {
        eprintf("DNS servers not taken: %s\n", ares_strerror(status));
        ares_destroy(channel);
        return nullptr;
    }

    ares_query(channel, name, DNS_CLASS_IN, DNS_TYPE_TXT, query_done, &q);
    for (;;) {
        fd_set readers, writers;
        struct timeval wait, *limit;
        FD_ZERO(&readers);
        FD_ZERO(&writers);
        if (!fds_fit(channel)) {
            fv_free(slot);
            slot = nullptr;
            break;
        }
        int nfds = ares_fds(channel, &readers, &writers);
        if (nfds == 0)
            break;
        limit = ares_timeout(channel, nullptr, &wait);
        if (select(nfds, &readers, &writers, nullptr, limit) < 0) {
            fv_free(slot);
            slot = nullptr;
            break;
        }
        ares_process(channel, &readers, &writers);
    }
    // A query still pending ends here with a failure status, which the
    // handler ignores.
    ares_destroy(channel);
    if (!slot) {
        if (q.status == ARES_SUCCESS)
            eprintf("DNS answer holds no usable TXT record\n");
        else
            eprintf("DNS query failed: %s (status %d)\n",
                    q.status >= 0 ? ares_strerror(q.status) : "not asked", q.status);
        if (outcome)
            *outcome = q.status == ARES_ETIMEOUT ? DIR_OUTCOME_TIMEOUT : DIR_OUTCOME_NO_ANSWER;
    } else if (outcome) {
        *outcome = DIR_OUTCOME_ANSWER;
    }
    return slot;
}
