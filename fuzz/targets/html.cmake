# The HTML scanner: the form parser, the attribute scanner with its
# callbacks, redirect discovery and the link and frame finders, seeded with
# the real portal pages and gateway messages.
set(fv_html_seeds
  ${FV_SHARED_DIR}/corpus/portals
  ${FV_SHARED_DIR}/corpus/portals-more
  ${FV_SHARED_DIR}/corpus/wispr)
fv_fuzz_target(parse_html SEEDS ${fv_html_seeds})
fv_fuzz_target(scan_attributes SEEDS ${fv_html_seeds})
fv_fuzz_target(find_redirect SEEDS ${fv_html_seeds})
fv_fuzz_target(html_fragments SEEDS ${fv_html_seeds})
