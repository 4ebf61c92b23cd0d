/*
 * record.h - the record of every request the simulated world saw, in the
 * order the requests were complete, for the control endpoint to hand out.
 */
#ifndef HSIM_RECORD_H
#define HSIM_RECORD_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "wire.h"

namespace hsim {

struct RecordEntry {
    uint64_t seq = 0;        /* from 1, never reused, not even after a reset */
    double time_ms = 0;      /* since the simulator started */
    std::string listener;    /* "http", "https" */
    std::string local;       /* address:port that took the connection */
    std::string remote;      /* address:port of the client */
    std::string server_name; /* TLS: the name the client asked for (SNI) */
    RequestHead head;        /* request line and headers as sent */
    std::string url;         /* full URL as requested */
    std::string host;        /* lower case, no port */
    std::string body;        /* the request body, bytes as sent */
    std::string answer;      /* what the world made of it, in a few words */
    int status = 0;          /* status answered; 0 while none (a stall) */
};

class Record {
public:
    Record();

    /* add - stamps the entry with the next number and time and keeps it. */
    uint64_t add(RecordEntry entry);

    /* reset - forgets every entry; the numbering goes on. */
    void reset();

    /* count - the requests a listener ("http", "https") took since
     * start-up; a reset does not change it. */
    uint64_t count(const std::string &listener) const;

    /* next_seq - the number the next entry will get. */
    uint64_t next_seq() const;

    /* wait_for - waits until an entry numbered seq or later exists, at most
     * for the time given; true when one does. */
    bool wait_for(uint64_t seq, std::chrono::milliseconds limit);

    /* stop_waits - every wait_for returns now, and later ones at once: the
     * simulator is shutting down. */
    void stop_waits();

    /* to_json - {"requests": [...], "next": N} with the entries numbered
     * since or later. */
    nlohmann::json to_json(uint64_t since) const;

    /* entry_json - one entry; texts carry bytes as bytes_to_json_text
     * writes them. */
    static nlohmann::json entry_json(const RecordEntry &e);

private:
    mutable std::mutex mutex_;
    std::condition_variable added_;
    std::vector<RecordEntry> entries_;
    uint64_t next_ = 1;
    std::map<std::string, uint64_t> counts_;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point start_;
};

} // namespace hsim

#endif /* HSIM_RECORD_H */
