# The WISPr client's readers of the gateway's messages, seeded with the
# real gateway messages and the portal pages that carry a block.
fv_fuzz_target(wispr_messages CORPUS wispr portals)
