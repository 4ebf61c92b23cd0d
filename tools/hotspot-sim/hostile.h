/*
 * hostile.h - the answers of a hostile portal (portal.hostile): loops of
 * redirects, refreshes, scripts and frames that never reach a page, pages
 * of megabytes, bodies that never end or stop halfway, heads of a hundred
 * kilobytes or cut in the middle, and WISPr blocks that never close, nest
 * ten thousand levels deep or carry megabyte fields.
 */
#ifndef HSIM_HOSTILE_H
#define HSIM_HOSTILE_H

#include <string>

#include "hostile_config.h"
#include "reply.h"

namespace hsim {

/* The path prefix of the loop pages on the portal's host: page N is
 * hostile_loop_prefix + N. */
inline constexpr const char *hostile_loop_prefix = "/hostile/";

/* hostile_page - the hostile answer of kind (one of the page kinds, not
 * the WISPr ones) in place of inner (the page a kind that still shows one
 * shows after its filler or head), n the number of the loop page (1 for
 * the first), base the portal's "scheme://host[:port]". */
Reply hostile_page(const HostileConfig &h, const std::string &base, const std::string &inner, int n);

/* hostile_loop_number - N of a loop page's path, or 0 when path is none. */
int hostile_loop_number(const std::string &path);

/* hostile_wispr_messages - the gateway's messages made hostile (a WISPr
 * kind): redirect is its Redirect message ("<Redirect>..</Redirect>\n").
 * closed says whether the block (and the page) may close after them. */
std::string hostile_wispr_messages(const HostileConfig &h, const std::string &redirect, bool *closed);

} // namespace hsim

#endif /* HSIM_HOSTILE_H */
