# The readers of the cloud service's answers, each as long as a page can be.
fv_fuzz_target(notify_answer MAX_LEN 131072)
fv_fuzz_target(message_answer MAX_LEN 131072)
fv_fuzz_target(register_answer MAX_LEN 131072)
fv_fuzz_target(data_content MAX_LEN 131072)
