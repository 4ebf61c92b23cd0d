# The log masking over lines that carry what servers sent (URLs with user
# information, pages): a registered secret and every URL's password.
fv_fuzz_target(log_mask)
