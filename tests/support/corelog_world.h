/*
 * corelog_world.h - a World with the process-wide core log as a fresh
 * process has it (off, no probe mark, no buffers), a random source of queued
 * bytes for the SSID record and the upload boundary, and the buffers' texts.
 */
#ifndef FV_TEST_CORELOG_WORLD_H
#define FV_TEST_CORELOG_WORLD_H

#include "tests/support/testutil.h"

#include "connect/diag/diag.h"
#include "connect/log/log.h"
#include "connect/service/service.h"

#include <deque>
#include <string>
#include <vector>

namespace fvtest {

// A random source that gives queued bytes (then zeros).
inline std::deque<uint8_t> random_queue;
inline int queued_random(void *buf, size_t count)
{
    uint8_t *p = static_cast<uint8_t *>(buf);
    for (size_t i = 0; i < count; i++) {
        p[i] = random_queue.empty() ? 0 : random_queue.front();
        if (!random_queue.empty())
            random_queue.pop_front();
    }
    return 0;
}

class CoreLogWorld : public World {
protected:
    void SetUp() override
    {
        World::SetUp();
        reset_store();
    }
    void TearDown() override
    {
        reset_store();
        World::TearDown();
    }
    // Off, no probe mark, no buffers: as a fresh process.
    static void reset_store()
    {
        corelog_set_random(nullptr);
        random_queue.clear();
        config_apply(nullptr, 0);
        config_apply(nullptr, 0);
        corelog_release(CORELOG_GENERAL);
    }
    static void apply(const std::string &doc) { config_apply(doc.data(), doc.size()); }
    static std::string text(int n)
    {
        std::vector<char> buf(CORELOG_DEBUG_CAPACITY + 1);
        int len = corelog_copy_text(n, buf.data(), buf.size());
        return len < 0 ? std::string("<none>") : std::string(buf.data(), static_cast<size_t>(len));
    }
    static std::string log_param()
    {
        char buf[LOG_PARAM_SIZE] = "untouched";
        append_log_param(buf, sizeof(buf));
        return buf;
    }
};

} // namespace fvtest

#endif /* FV_TEST_CORELOG_WORLD_H */
