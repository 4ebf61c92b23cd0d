/*
 * wispr_test.h - shared pieces of the WISPr tests: the gateway's records
 * written out as one line each, for readable comparisons.
 */
#ifndef FV_WISPR_TEST_H
#define FV_WISPR_TEST_H

#include "connect/wispr/wispr.h"

#include <string>

namespace wisprtest {

inline std::string text(const char *t)
{
    return t ? "\"" + std::string(t) + "\"" : "-";
}

// describe - every field in the record's order, absent texts as "-".
inline std::string describe(const wispr_redirect &r)
{
    return "procedure=" + text(r.access_procedure) + " location=" + text(r.access_location) +
           " name=" + text(r.location_name) + " login=" + text(r.login_url) +
           " abort=" + text(r.abort_login_url) + " type=" + std::to_string(r.message_type) +
           " code=" + std::to_string(r.response_code);
}

inline std::string describe(const wispr_auth_reply &r)
{
    return "type=" + std::to_string(r.message_type) + " code=" + std::to_string(r.response_code) +
           " message=" + text(r.reply_message) + " results=" + text(r.login_results_url) +
           " logoff=" + text(r.logoff_url) + " delay=" + std::to_string(r.delay);
}

inline std::string describe(const wispr_proxy &r)
{
    return "type=" + std::to_string(r.message_type) + " code=" + std::to_string(r.response_code) +
           " next=" + text(r.next_url) + " delay=" + std::to_string(r.delay);
}

inline std::string describe(const wispr_logoff_reply &r)
{
    return "type=" + std::to_string(r.message_type) + " code=" + std::to_string(r.response_code);
}

// block - a gateway block around the messages, inside an HTML comment as
// gateways serve it.
inline std::string block(const std::string &messages)
{
    return "<html><body><p>Sign on</p>\n<!--\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<WISPAccessGatewayParam xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xsi:noNamespaceSchemaLocation=\"http://gw/WISPAccessGatewayParam.xsd\">\n" +
           messages + "\n</WISPAccessGatewayParam>\n-->\n</body></html>\n";
}

} // namespace wisprtest

#endif /* FV_WISPR_TEST_H */
