# The wireless library's reader of the driver's answers: the BSSID list
# walk and the information elements of each access point, in lists of up
# to 64 KiB.
fv_fuzz_target(aerol_scan MAX_LEN 65536)
target_link_libraries(fuzz_aerol_scan_replay PRIVATE aerol_internal)
if(FV_FUZZ)
  target_link_libraries(fuzz_aerol_scan PRIVATE aerol_internal)
endif()
