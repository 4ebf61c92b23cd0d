# The local store: the login-cache document (its lookups answered from a
# table, the registry a private file; 64 KiB at most) and the wildcard rule
# of network keys (1024 bytes at most: the target checks it against a table).
fv_fuzz_target(login_cache MAX_LEN 65536)
fv_fuzz_target(match_pattern MAX_LEN 1024)
