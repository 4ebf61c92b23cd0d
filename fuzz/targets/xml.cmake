# XML element helpers, the entity codec and the URL utilities.
fv_fuzz_target(xml_helpers SEEDS ${FV_SHARED_DIR}/corpus/wispr)
fv_fuzz_target(xml_unescape SEEDS ${FV_SHARED_DIR}/corpus/wispr)
fv_fuzz_target(url_utils)

