# The HTML scanner: the form parser, the attribute scanner with its
# callbacks, redirect discovery and the link and frame finders, seeded with
# the real portal pages and gateway messages.
set(fv_html_seeds portals portals-more wispr)
fv_fuzz_target(parse_html CORPUS ${fv_html_seeds})
fv_fuzz_target(scan_attributes CORPUS ${fv_html_seeds})
fv_fuzz_target(find_redirect CORPUS ${fv_html_seeds})
fv_fuzz_target(html_fragments CORPUS ${fv_html_seeds})
