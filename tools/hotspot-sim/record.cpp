// The request record.
#include "record.h"

#include "text.h"

namespace hsim {

using nlohmann::json;

// Keeps a numbered and timed list of requests in memory behind one mutex, so threads can add
// entries while others read or wait. add() draws the number and the time under the lock, so both
// rise in list order, and then wakes the threads in wait_for(). Waiting looks at the next number
// and not at the list, so a reset does not undo an arrival.
Record::Record() : start_(std::chrono::steady_clock::now()) {}

uint64_t Record::add(RecordEntry entry)
{
    std::lock_guard<std::mutex> lock(mutex_);
    entry.seq = next_++;
    entry.time_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    uint64_t seq = entry.seq;
    counts_[entry.listener]++;
    entries_.push_back(std::move(entry));
    added_.notify_all();
    return seq;
}

uint64_t Record::count(const std::string &listener) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = counts_.find(listener);
    return it == counts_.end() ? 0 : it->second;
}

void Record::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // next_ and counts_ stay as they are, so a number a reader already holds keeps its meaning.
    entries_.clear();
}

uint64_t Record::next_seq() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return next_;
}

bool Record::wait_for(uint64_t seq, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // With next_ at 5, a wait for 4 returns at once and a wait for 5 sleeps. The second test makes
    // a wait ended by stop_waits() or the limit still report whether the entry exists.
    return added_.wait_for(lock, limit, [&] { return next_ > seq || stopping_; }) && next_ > seq;
}

void Record::stop_waits()
{
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    added_.notify_all();
}

json Record::entry_json(const RecordEntry &e)
{
    json headers = json::array();
    for (const auto &[name, value] : e.head.headers)
        headers.push_back(json::array({bytes_to_json_text(name), bytes_to_json_text(value)}));
    json j = {
        {"seq", e.seq},
        {"time_ms", e.time_ms},
        {"listener", e.listener},
        {"local", e.local},
        {"remote", e.remote},
        {"method", bytes_to_json_text(e.head.method)},
        {"target", bytes_to_json_text(e.head.target)},
        {"version", bytes_to_json_text(e.head.version)},
        {"url", bytes_to_json_text(e.url)},
        {"host", bytes_to_json_text(e.host)},
        {"headers", headers},
        {"body", bytes_to_json_text(e.body)},
        {"answer", e.answer},
        {"status", e.status ? json(e.status) : json(nullptr)},
    };
    if (!e.server_name.empty())
        j["server_name"] = bytes_to_json_text(e.server_name);
    return j;
}

json Record::to_json(uint64_t since) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    json list = json::array();
    for (const auto &e : entries_)
        if (e.seq >= since)
            list.push_back(entry_json(e));
    // next is read under the same lock as the list, so passing it as the following since neither
    // skips nor repeats an entry.
    return {{"requests", list}, {"next", next_}};
}

} // namespace hsim
