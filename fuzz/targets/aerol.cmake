# The wireless library's reader of the driver's answers: the BSSID list
# walk and the information elements of each access point.
fv_fuzz_target(aerol_scan)
target_link_libraries(fuzz_aerol_scan_replay PRIVATE aerol_internal)
if(FV_FUZZ)
  target_link_libraries(fuzz_aerol_scan PRIVATE aerol_internal)
endif()
