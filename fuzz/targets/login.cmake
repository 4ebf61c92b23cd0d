# The login flow's reader of outside input: the password values of a login
# script from the directory (a DNS answer), which the log masks.
fv_fuzz_target(script_secrets MAX_LEN 65536)
