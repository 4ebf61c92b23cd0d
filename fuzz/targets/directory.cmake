# Readers of outside input in connect/directory: the DNS answer message
# that the TXT handler parses (as long as a DNS message can be), and the
# answer record after unwrap (the target reads 4096 bytes at most).
fv_fuzz_target(txt_answer MAX_LEN 65535)
fv_fuzz_target(directory_record MAX_LEN 4096)
