# The WISPr client's readers of the gateway's messages, seeded with the
# real gateway messages and the portal pages that carry a block; up to a
# page's capacity.
fv_fuzz_target(wispr_messages MAX_LEN 131072 CORPUS wispr portals)
