# The HTML scanner: the form parser, the attribute scanner with its
# callbacks, redirect discovery and the link and frame finders, seeded with
# the real portal pages and gateway messages; inputs up to a page's
# capacity (FV_PAGE_CAPACITY).
set(fv_html_seeds portals portals-more wispr)
fv_fuzz_target(parse_html MAX_LEN 131072 CORPUS ${fv_html_seeds})
fv_fuzz_target(scan_attributes MAX_LEN 131072 CORPUS ${fv_html_seeds})
fv_fuzz_target(find_redirect MAX_LEN 131072 CORPUS ${fv_html_seeds})
fv_fuzz_target(html_fragments MAX_LEN 131072 CORPUS ${fv_html_seeds})
