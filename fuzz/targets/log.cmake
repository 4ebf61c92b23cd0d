# The log masking over lines that carry what servers sent (URLs with user
# information, pages): a registered secret and every URL's password; the
# target reads lines of 4096 bytes at most.
fv_fuzz_target(log_mask MAX_LEN 4096)
