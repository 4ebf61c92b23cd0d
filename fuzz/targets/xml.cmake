# XML element helpers, the entity codec and the URL utilities.
fv_fuzz_target(xml_helpers SEEDS ${PROJECT_SOURCE_DIR}/../shared/corpus/wispr)
fv_fuzz_target(xml_unescape SEEDS ${PROJECT_SOURCE_DIR}/../shared/corpus/wispr)
fv_fuzz_target(url_utils)

